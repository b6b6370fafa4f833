# Our own code builds with warnings as errors; third-party headers come in
# through imported targets and so are system headers.
function(velmo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# velmo_library(NAME SOURCES ... [DEPS ...])
function(velmo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velmo_warnings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

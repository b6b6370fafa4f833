# Our own code builds with warnings as errors; third-party headers come in
# through imported targets and so are system headers.
function(velmo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # Once optimisation inlines libstdc++, GCC 12 reports false overlaps in its
  # string code (-Wrestrict, GCC bug 105329) and false uninitialised reads in
  # std::variant moves (-Wmaybe-uninitialized). The debug builds that the
  # tests use keep both checks.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-maybe-uninitialized>)
  endif()
endfunction()

# velmo_library(NAME SOURCES ... [DEPS ...])
function(velmo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velmo_warnings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

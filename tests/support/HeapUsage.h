#pragma once

// Bytes the process has allocated and not freed, as the allocator in use
// counts them: the sanitizers' own allocator under ASan and TSan (where
// mallinfo2 reports nothing and freed memory sits in a quarantine), glibc's
// arenas otherwise. Unlike the resident size, it does not depend on whether
// freed pages have been handed back to the system.

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocator interface (its header is not installed
// with Debian's compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace velmo::test {

inline std::size_t heapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

inline constexpr bool sanitizedAllocator =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

}  // namespace velmo::test

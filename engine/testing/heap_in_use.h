#pragma once

// The bytes the heap holds now, for tests of what a structure keeps. Under a sanitizer its allocator counts them
// (freed blocks waiting in its quarantine are not counted); otherwise the C library does.
#include <cstddef>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator interface; its header does not come with every compiler package.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace borvik::testing {

inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace borvik::testing

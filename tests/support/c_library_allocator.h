#pragma once

// Any header of the C library, which says which one this is.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TARN_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace tarn {
namespace test {

// Whether blocks come from the C library's own allocator, whose arenas and
// trims some tests look at, rather than from a sanitizer's.
constexpr bool kCLibraryAllocator =
#if defined(__GLIBC__) && !defined(TARN_TEST_SANITIZER_ALLOCATOR)
    true;
#else
    false;
#endif

} // namespace test
} // namespace tarn

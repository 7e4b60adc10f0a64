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

// Blocks come from the C library's own allocator, whose arenas and trims
// some tests look at, rather than from a sanitizer's.
#if defined(__GLIBC__) && !defined(TARN_TEST_SANITIZER_ALLOCATOR)
#define TARN_TEST_C_LIBRARY_ALLOCATOR 1
#endif

namespace tarn {
namespace test {

constexpr bool kCLibraryAllocator =
#ifdef TARN_TEST_C_LIBRARY_ALLOCATOR
    true;
#else
    false;
#endif
// A sanitizer's frames are larger, and its allocator is its own.
constexpr bool kSanitizer =
#ifdef TARN_TEST_SANITIZER_ALLOCATOR
    true;
#else
    false;
#endif

} // namespace test
} // namespace tarn

#include "common/allocator_bounds.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_TEST_OTHER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARN_TEST_OTHER_ALLOCATOR 1
#endif

namespace tarn {
namespace test {
namespace {

#if defined(__GLIBC__) && !defined(TARN_TEST_OTHER_ALLOCATOR)
// The arenas the C library's allocator has made so far ("<heap nr=" of its report).
int ArenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr)
        return -1;
    const int status = malloc_info(0, out);
    std::fclose(out);
    int arenas = status == 0 ? 0 : -1;
    for (const char* at = text; status == 0 && (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::free(text);
    return arenas;
}
#endif

// Every new thread got an arena of its own, and kept its free pages there, so
// the resident set crept up with each logging restart.
TEST(AllocatorBoundsTest, ManyThreadsAllocatingAtOnceMakeNoArenaBeyondTheBound)
{
#if !defined(__GLIBC__) || defined(TARN_TEST_OTHER_ALLOCATOR)
    GTEST_SKIP() << "not the C library's allocator";
#else
    AllocatorBounds::Apply();
    const int before = ArenaCount();
    ASSERT_GT(before, 0);
    // All threads hold a block at the same moment, so none can take over
    // the arena of another that has ended.
    const int threads = 12;
    std::mutex mutex;
    std::condition_variable allIn;
    int holding = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            std::vector<std::string> blocks;
            for (int b = 0; b < 64; ++b)
                blocks.emplace_back(std::string(1000 + b, 'x'));
            std::unique_lock<std::mutex> lock(mutex);
            ++holding;
            allIn.notify_all();
            allIn.wait(lock, [&] { return holding == threads; });
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_LE(ArenaCount(), std::max(before, AllocatorBounds::kMaxArenas)) << "arenas before the threads: " << before;
#endif
}

} // namespace
} // namespace test
} // namespace tarn

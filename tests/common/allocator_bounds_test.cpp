#include "common/allocator_bounds.h"

#include "support/c_library_allocator.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#ifdef __GLIBC__
#include <malloc.h>
#endif


namespace tarn {
namespace test {
namespace {

#ifdef TARN_TEST_C_LIBRARY_ALLOCATOR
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
#ifndef TARN_TEST_C_LIBRARY_ALLOCATOR
    GTEST_SKIP() << "not the C library's allocator";
#else
    AllocatorBounds::Apply();
    const int before = ArenaCount();
    ASSERT_GT(before, 0);
    // All threads hold a block at the same moment, so none can take over
    // the arena of another that has ended.
    const int threads = AllocatorBounds::MaxArenas() + 10;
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
    EXPECT_LE(ArenaCount(), std::max(before, AllocatorBounds::MaxArenas())) << "arenas before the threads: " << before;
#endif
}

// Once a large block that had a mapping of its own was freed, the allocator
// used to take later ones of that size from the arenas, and to leave each
// arena a free end of twice that size resident: after the first burst of
// large requests the resident set stayed megabytes higher.
TEST(AllocatorBoundsTest, LargeBlocksGetMappingsOfTheirOwnAfterALargeOneWasFreed)
{
#ifndef TARN_TEST_C_LIBRARY_ALLOCATOR
    GTEST_SKIP() << "not the C library's allocator";
#else
    AllocatorBounds::Apply();
    const std::size_t kLarge = 2u << 20;
    for (int round = 0; round < 3; ++round) {
        const std::size_t mappedBefore = mallinfo2().hblkhd;
        void* volatile block = std::malloc(kLarge);
        ASSERT_NE(nullptr, block);
        const std::size_t mappedWith = mallinfo2().hblkhd;
        std::free(block);
        EXPECT_GE(mappedWith, mappedBefore + kLarge) << "round " << round;
        EXPECT_EQ(mappedBefore, mallinfo2().hblkhd) << "round " << round;
    }
#endif
}

// The probe's report names this variable's file.
constexpr const char* kProbeReport = "TARN_ALLOCATOR_PROBE_REPORT";

void AppendLine(const std::string& path, const std::string& line)
{
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// Run by the test below as a program of its own, never in the suite: one
// line before the bound (each start), one after it with what the started
// program has: the tunables, whether a small block just freed stays counted
// in use (kept in the thread's cache), and the process's name.
TEST(AllocatorBoundsProbe, DISABLED_Report)
{
    const char* report = std::getenv(kProbeReport);
    ASSERT_NE(report, nullptr);
    AppendLine(report, "start");
    // The arguments this program was started with, as the logger's main has them.
    std::string command = ReadTextFile("/proc/self/cmdline");
    std::vector<char*> arguments;
    for (std::size_t at = 0; at < command.size(); at += std::strlen(&command[at]) + 1)
        arguments.push_back(&command[at]);
    arguments.push_back(nullptr);
    AllocatorBounds::BoundThreadCaches(arguments.data());

    std::string cached = "unknown";
#ifdef TARN_TEST_C_LIBRARY_ALLOCATOR
    void* volatile block = std::malloc(40);
    const struct mallinfo2 held = mallinfo2();
    std::free(block);
    const struct mallinfo2 after = mallinfo2();
    cached = after.uordblks == held.uordblks ? "cached" : "freed";
#endif
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::string name = ReadTextFile("/proc/self/comm");
    name.erase(name.find_last_not_of('\n') + 1);
    AppendLine(report, "after\t" + std::string(tunables != nullptr ? tunables : "-") + "\t" + cached + "\t" + name);
}

// A long-lived thread kept seven freed blocks of every small size for itself,
// counted by the allocator as in use: over hours of a busy box the heap crept
// as the threads filled their caches. The program now starts again with the
// caches off, unless its environment says otherwise.
TEST(AllocatorBoundsTest, TheProgramStartsAgainInPlaceWithNoThreadCacheUnlessTheEnvironmentSetsOne)
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string program = self;
    // The kernel's name of a process: the file's name, at most 15 bytes.
    const std::string name = program.substr(program.rfind('/') + 1).substr(0, 15);
    const bool glibcAllocator =
#ifdef TARN_TEST_C_LIBRARY_ALLOCATOR
        true;
#else
        false;
#endif
    struct Case {
        const char* tunables; // nullptr: none in the environment
        int starts;
        std::string tunablesAfter;
        const char* cachedAfter;
    };
    const std::vector<Case> cases = {
        {nullptr, 2, AllocatorBounds::kThreadCacheSetting, "freed"},
        {"", 2, AllocatorBounds::kThreadCacheSetting, "freed"},
        {"glibc.malloc.mmap_threshold=262144", 2,
         std::string("glibc.malloc.mmap_threshold=262144:") + AllocatorBounds::kThreadCacheSetting, "freed"},
        // An operator's own setting stands, and no second start.
        {"glibc.malloc.tcache_count=7", 1, "glibc.malloc.tcache_count=7", "cached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tunables != nullptr ? std::string("GLIBC_TUNABLES=") + c.tunables : "no GLIBC_TUNABLES");
        char reportTemplate[] = "/tmp/tarn_allocator_probe_XXXXXX";
        const int fd = ::mkstemp(reportTemplate);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const std::string report = reportTemplate;
        std::vector<std::string> environment;
        for (char** at = environ; *at != nullptr; ++at) {
            if (std::strncmp(*at, "GLIBC_TUNABLES=", 15) != 0)
                environment.emplace_back(*at);
        }
        if (c.tunables != nullptr)
            environment.push_back(std::string("GLIBC_TUNABLES=") + c.tunables);
        environment.push_back(std::string(kProbeReport) + "=" + report);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        std::string argv0 = program, filter = "--gtest_filter=AllocatorBoundsProbe.DISABLED_Report",
                    disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {&argv0[0], &filter[0], &disabled[0], nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string text = ReadTextFile(report);
        ::unlink(report.c_str());
        // Under a user-mode emulator with no handler for the box's programs
        // a program cannot start another.
        if (text.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 127)
            GTEST_SKIP() << "this machine cannot start " << program << " as a program";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

        std::istringstream lines(text);
        int starts = 0;
        std::string line, last;
        while (std::getline(lines, line)) {
            if (line == "start")
                ++starts;
            else
                last = line;
        }
        EXPECT_EQ(starts, c.starts);
        std::vector<std::string> fields;
        std::istringstream split(last);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << last;
        EXPECT_EQ(fields[0], "after");
        EXPECT_EQ(fields[1], c.tunablesAfter);
        EXPECT_EQ(fields[2], glibcAllocator ? c.cachedAfter : "unknown");
        EXPECT_EQ(fields[3], name);
    }
}

} // namespace
} // namespace test
} // namespace tarn

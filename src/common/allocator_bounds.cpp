#include "common/allocator_bounds.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/auxv.h>
#include <unistd.h>

// After a library header, which says which C library this is.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarn {

namespace {

// Freeing a block at least this large (below the size that goes to its own
// mapping) makes the allocator trim the free end of the freeing thread's arena.
constexpr std::size_t kArenaTrimBlock = 96 * 1024;
// The C library's own starting values, held: left to itself it raises both
// after a large block is freed (up to 32 MiB and twice that on 64 bits), so
// that after the first burst of large requests their buffers come from the
// arenas, and each arena keeps a free end of up to twice the largest
// request resident, untrimmed.
constexpr int kOwnMappingBlock = 128 * 1024;
constexpr int kTrimmedFreeEnd = 128 * 1024;

} // namespace

void AllocatorBounds::BoundThreadCaches(char* const arguments[])
{
#ifdef __GLIBC__
    // A program started with raised rights has its tunables cut by the C
    // library: the setting would never be seen and it would start for ever.
    if (arguments == nullptr || arguments[0] == nullptr || ::getauxval(AT_SECURE) != 0)
        return;
    const char* before = std::getenv("GLIBC_TUNABLES");
    if (before != nullptr && std::strstr(before, "glibc.malloc.tcache_count") != nullptr)
        return;
    const std::string kept = before != nullptr ? before : "";
    const std::string setting = kept.empty() ? kThreadCacheSetting : kept + ":" + kThreadCacheSetting;
    if (::setenv("GLIBC_TUNABLES", setting.c_str(), 1) != 0)
        return;
    // The file itself rather than /proc/self/exe, whose name the process
    // would otherwise take (what ps and pidof show).
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) {
        program[length] = '\0';
        ::execv(program, arguments);
    }
    // Not started again: go on with the caches as they are, the environment
    // as it was for the programs this one runs.
    if (before != nullptr)
        ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#else
    (void)arguments;
#endif
}

int AllocatorBounds::MaxArenas()
{
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 2 ? static_cast<int>(processors) : 2;
}

void AllocatorBounds::Apply()
{
#ifdef __GLIBC__
    ::mallopt(M_ARENA_MAX, MaxArenas());
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBlock);
    ::mallopt(M_TRIM_THRESHOLD, kTrimmedFreeEnd);
#endif
}

void AllocatorBounds::GiveBack()
{
#ifdef __GLIBC__
    // The trim gives back the free pages inside each arena, but not the free
    // end of an arena other than the first, where most of what the thread
    // freed may lie; freeing a block large enough there gives that back too.
    ::malloc_trim(0);
    void* volatile block = ::malloc(kArenaTrimBlock);
    ::free(block);
#endif
}

} // namespace tarn

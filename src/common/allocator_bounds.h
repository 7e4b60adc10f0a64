#pragma once

namespace tarn {

// What the C library's allocator may keep of the memory the process frees.
// One long-lived process with some thirty threads, many of them started and
// ended again (a logging restart rebuilds the channels' threads): left to
// itself the allocator gives nearly every thread an arena of its own, each
// keeping its free pages and reserving address space, so the resident set
// creeps up with every restart. Each thread also keeps a cache of the small
// blocks it freed, seven of every size, held for it alone: over hours the
// long-lived threads fill theirs with the sizes they seldom use again.
class AllocatorBounds
{
public:
    // Arenas for all threads together: one for each processor (at least
    // two), as many threads as can run at once. With the threads' caches
    // off each block taken or freed locks its arena, and fewer arenas than
    // processors make the local server's workers wait for each other.
    static int MaxArenas();
    // The C library reads the size of the threads' caches from the
    // environment only, when the program starts.
    static constexpr const char* kThreadCacheSetting = "glibc.malloc.tcache_count=0";

    virtual ~AllocatorBounds() = default;

    // First thing in main, before any thread or file: when the environment
    // does not yet say how many blocks a thread's cache keeps, the program
    // starts again in place (same process, same arguments and descriptors)
    // with the caches off. Returns only when it did not start again: the
    // setting was there already (set by an operator, or this is the second
    // start), this is not the C library's allocator, or the start failed.
    static void BoundThreadCaches(char* const arguments[]);
    // Once at the start, before the first thread.
    static void Apply();
    // Gives the free pages of every arena back to the system, the free end
    // of the calling thread's arena with them: after the large request
    // buffers, and after a logging restart.
    static void GiveBack();
};

} // namespace tarn

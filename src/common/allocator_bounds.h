#pragma once

namespace tarn {

// What the C library's allocator may keep of the memory the process frees.
// One long-lived process with some thirty threads, many of them started and
// ended again (a logging restart rebuilds the channels' threads): left to
// itself the allocator gives nearly every thread an arena of its own, each
// keeping its free pages and reserving address space, so the resident set
// creeps up with every restart.
class AllocatorBounds
{
public:
    // Arenas for all threads together; the threads mostly wait for the
    // plant or the network, so they seldom contend for one.
    static constexpr int kMaxArenas = 2;

    virtual ~AllocatorBounds() = default;

    // Once at the start, before the first thread.
    static void Apply();
    // Gives the free pages of every arena back to the system, the free end
    // of the calling thread's arena with them: after the large request
    // buffers, and after a logging restart.
    static void GiveBack();
};

} // namespace tarn

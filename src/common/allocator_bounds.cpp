#include "common/allocator_bounds.h"

#include <cstddef>
#include <cstdlib>

// After a library header, which says which C library this is.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarn {

namespace {

// Freeing a block at least this large (below the size that goes to its own
// mapping) makes the allocator trim the free end of the freeing thread's arena.
constexpr std::size_t kArenaTrimBlock = 96 * 1024;

} // namespace

void AllocatorBounds::Apply()
{
#ifdef __GLIBC__
    ::mallopt(M_ARENA_MAX, kMaxArenas);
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

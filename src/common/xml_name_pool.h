#pragma once

#include <Poco/Exception.h>
#include <Poco/XML/NamePool.h>

namespace tarn {

// One name pool per thread for the XML documents a thread builds or parses
// and drops within the same call. Without it each new document gets a pool
// of its own, seeded from the system's random source, which costs more than
// parsing a small document. Never for a document that outlives the call or
// is used on another thread: the pool is not shared safely.
//
// A pool takes its room when it is made, whether names fill it or not, and
// every thread that ever parsed keeps one (the local server's workers all
// do after the first burst of requests). So a thread's pool starts small,
// as most threads see a few dozen names, and is replaced by a larger one
// only when it is full.
class XmlNamePool
{
public:
    // Room of a thread's first pool, and of the largest one a thread gets
    // (prime numbers, as the pool's hashing wants).
    static constexpr unsigned long kFirstSize = 127;
    static constexpr unsigned long kMaxSize = 2039;

    virtual ~XmlNamePool() = default;

    // The calling thread's pool; it stays valid while the thread runs or
    // until Renew, and longer for the documents that hold it.
    static Poco::XML::NamePool* ForThisThread();
    // The room of the calling thread's current pool (its first if it has none).
    static unsigned long SizeForThisThread();
    // After the pool overflowed: the thread's next documents get a new one,
    // larger unless it was the largest.
    static void Renew();
    // use(pool) with the thread's pool; while that pool is full, again with
    // a new one, until the largest one overflows too.
    template <typename Use>
    static auto With(const Use& use) -> decltype(use(ForThisThread()))
    {
        for (;;) {
            const bool largest = SizeForThisThread() >= kMaxSize;
            try {
                return use(ForThisThread());
            } catch (const Poco::PoolOverflowException&) {
                Renew();
                if (largest)
                    break;
            }
        }
        return use(ForThisThread());
    }
};

} // namespace tarn

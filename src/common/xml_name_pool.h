#pragma once

#include <Poco/Exception.h>
#include <Poco/XML/NamePool.h>

namespace tarn {

// One name pool per thread for the XML documents a thread builds or parses
// and drops within the same call. Without it each new document gets a pool
// of its own, seeded from the system's random source, which costs more than
// parsing a small document. Never for a document that outlives the call or
// is used on another thread: the pool is not shared safely.
class XmlNamePool
{
public:
    // Room for the names of many documents; a full pool is replaced.
    static constexpr unsigned long kSize = 2039;

    virtual ~XmlNamePool() = default;

    // The calling thread's pool; it stays valid while the thread runs or
    // until Renew, and longer for the documents that hold it.
    static Poco::XML::NamePool* ForThisThread();
    // After the pool overflowed: the thread's next documents get a new one.
    static void Renew();
    // use(pool) with the thread's pool; when that pool is full, once more
    // with a new one.
    template <typename Use>
    static auto With(const Use& use) -> decltype(use(ForThisThread()))
    {
        try {
            return use(ForThisThread());
        } catch (const Poco::PoolOverflowException&) {
            Renew();
        }
        return use(ForThisThread());
    }
};

} // namespace tarn

#include "common/xml_name_pool.h"

#include <Poco/AutoPtr.h>

namespace tarn {

namespace {

struct ThreadPool
{
    Poco::AutoPtr<Poco::XML::NamePool> pool;
    unsigned long size = XmlNamePool::kFirstSize;
};

ThreadPool& ThisThread()
{
    thread_local ThreadPool held;
    return held;
}

// The next prime after about twice the size, up to the largest.
unsigned long Larger(unsigned long size)
{
    static constexpr unsigned long kSizes[] = {XmlNamePool::kFirstSize, 251, 509, 1021, XmlNamePool::kMaxSize};
    for (const unsigned long next : kSizes)
        if (next > size)
            return next;
    return XmlNamePool::kMaxSize;
}

} // namespace

Poco::XML::NamePool* XmlNamePool::ForThisThread()
{
    ThreadPool& held = ThisThread();
    if (held.pool.isNull())
        held.pool = new Poco::XML::NamePool(held.size);
    return held.pool.get();
}

unsigned long XmlNamePool::SizeForThisThread()
{
    return ThisThread().size;
}

void XmlNamePool::Renew()
{
    // The documents that use the old pool keep it alive.
    ThreadPool& held = ThisThread();
    held.size = Larger(held.size);
    held.pool = new Poco::XML::NamePool(held.size);
}

} // namespace tarn

#include "common/xml_name_pool.h"

#include <Poco/AutoPtr.h>

namespace tarn {

namespace {

Poco::AutoPtr<Poco::XML::NamePool>& ThreadPool()
{
    thread_local Poco::AutoPtr<Poco::XML::NamePool> pool;
    return pool;
}

} // namespace

Poco::XML::NamePool* XmlNamePool::ForThisThread()
{
    Poco::AutoPtr<Poco::XML::NamePool>& pool = ThreadPool();
    if (pool.isNull())
        pool = new Poco::XML::NamePool(kSize);
    return pool.get();
}

void XmlNamePool::Renew()
{
    // The documents that use the old pool keep it alive.
    ThreadPool() = new Poco::XML::NamePool(kSize);
}

} // namespace tarn

/*
 * Brackets the library's handling of one connection with a begin and an end call on the deadline
 * watch, both given the same socket copy.
 */
#include "http/timed_http_connection.h"

#include <utility>

namespace tarn {

TimedHttpConnection::TimedHttpConnection(const Poco::Net::StreamSocket& socket,
                                         Poco::Net::HTTPServerParams::Ptr params,
                                         Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                                         RequestDeadlineWatch::Ptr watch)
    : Poco::Net::HTTPServerConnection(socket, std::move(params), std::move(handlers)), watch_(std::move(watch))
{
}

void TimedHttpConnection::run()
{
    // A copy: the library closes the connection's own socket object.
    const Poco::Net::StreamSocket watched = socket();
    watch_->BeginConnection(watched);
    try {
        Poco::Net::HTTPServerConnection::run();
    } catch (...) {
        // The end call after the block is skipped when the library's run throws, so it is made
        // here before the exception travels on unchanged.
        watch_->EndConnection(watched);
        throw;
    }
    watch_->EndConnection(watched);
}

} // namespace tarn

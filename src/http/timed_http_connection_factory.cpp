/*
 * Turns each socket the server hands over into a watched HTTP connection, passing on the params,
 * handlers and watch it was built with.
 */
#include "http/timed_http_connection_factory.h"

#include "http/timed_http_connection.h"

#include <utility>

namespace tarn {

TimedHttpConnectionFactory::TimedHttpConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                                                       Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                                                       RequestDeadlineWatch::Ptr watch)
    : params_(std::move(params)), handlers_(std::move(handlers)), watch_(std::move(watch))
{
}

// The three members are passed without a move, because later connections need them too.
Poco::Net::TCPServerConnection* TimedHttpConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket)
{
    // The server takes ownership of the connection.
    return new TimedHttpConnection(socket, params_, handlers_, watch_);
}

} // namespace tarn

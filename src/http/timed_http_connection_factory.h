#pragma once

#include "http/request_deadline_watch.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

namespace tarn {

// Makes the local server's connections: HTTP connections under the request
// deadline, served by the given request handlers.
class TimedHttpConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    TimedHttpConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                               Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, RequestDeadlineWatch::Ptr watch);

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

private:
    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    RequestDeadlineWatch::Ptr watch_;
};

} // namespace tarn

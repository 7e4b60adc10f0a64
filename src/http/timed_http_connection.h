#pragma once

#include "http/request_deadline_watch.h"

#include <Poco/Net/HTTPServerConnection.h>

namespace tarn {

// One connection of the local server: the library's HTTP connection, watched
// by the request deadline while it lives.
class TimedHttpConnection : public Poco::Net::HTTPServerConnection
{
public:
    TimedHttpConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                        Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, RequestDeadlineWatch::Ptr watch);

    void run() override;

private:
    RequestDeadlineWatch::Ptr watch_;
};

} // namespace tarn

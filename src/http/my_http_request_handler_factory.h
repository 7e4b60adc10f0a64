#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace tarn {

// Gives every request of the local server a new handler, which the server
// deletes after the request.
class MyHttpRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

    // Tells the open connections that the server stopped; with abortCurrent
    // they are shut down at once, even while serving a request.
    void NotifyServerStopped(bool abortCurrent);
};

} // namespace tarn

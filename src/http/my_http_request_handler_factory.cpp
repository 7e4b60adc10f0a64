#include "http/my_http_request_handler_factory.h"

#include "http/my_http_request_handler.h"

namespace tarn {

Poco::Net::HTTPRequestHandler* MyHttpRequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& /*request*/)
{
    // The server takes ownership of the handler.
    return new MyHttpRequestHandler();
}

void MyHttpRequestHandlerFactory::NotifyServerStopped(bool abortCurrent)
{
    serverStopped(this, abortCurrent);
}

} // namespace tarn

#include "http/my_http_request_handler.h"

#include "http/logger_server.h"
#include "log/logger_log.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <ostream>

namespace tarn {

const std::string MyHttpRequestHandler::kUnknownRequest = "Unknown Request";

void MyHttpRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response)
{
    // The URI is not logged: it may carry a setting value such as a password.
    LoggerLog::Debug(LoggerServer::kTag, "Request [" + request.getMethod() + "]");
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/html");
    std::ostream& body = response.send();
    body << kUnknownRequest << "\n";
    body.flush();
}

} // namespace tarn

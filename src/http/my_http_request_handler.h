#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <string>

namespace tarn {

// Serves one request of the local server. Holds nothing.
class MyHttpRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    static const std::string kUnknownRequest; // "Unknown Request"

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

} // namespace tarn

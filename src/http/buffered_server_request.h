#pragma once

#include <Poco/MemoryStream.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/SocketAddress.h>

#include <string>

namespace tarn {

// A request of the local server that arrived whole before a worker took it:
// the header as read, the body from memory.
class BufferedServerRequest : public Poco::Net::HTTPServerRequest
{
public:
    BufferedServerRequest(const Poco::Net::HTTPRequest& head, std::string body, Poco::Net::HTTPServerResponse& response,
                          const Poco::Net::SocketAddress& client, const Poco::Net::SocketAddress& server,
                          const Poco::Net::HTTPServerParams& params);

    std::istream& stream() override { return stream_; }
    // Moves the body out, for a handler that wants it whole; the stream
    // reads nothing afterwards.
    std::string TakeBody();
    const Poco::Net::SocketAddress& clientAddress() const override { return client_; }
    const Poco::Net::SocketAddress& serverAddress() const override { return server_; }
    const Poco::Net::HTTPServerParams& serverParams() const override { return params_; }
    Poco::Net::HTTPServerResponse& response() const override { return response_; }
    bool secure() const override { return false; }

private:
    std::string body_;
    Poco::MemoryInputStream stream_;
    Poco::Net::HTTPServerResponse& response_;
    Poco::Net::SocketAddress client_;
    Poco::Net::SocketAddress server_;
    const Poco::Net::HTTPServerParams& params_;
};

} // namespace tarn

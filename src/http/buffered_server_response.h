#pragma once

#include <Poco/Net/HTTPServerResponse.h>

#include <sstream>
#include <string>

namespace tarn {

// The answer of a request of the local server, gathered in memory and
// written by the worker in one go once the handler returns. A body given
// without a length gets its length then, so the connection can go on.
class BufferedServerResponse : public Poco::Net::HTTPServerResponse
{
public:
    // The answer to a HEAD request has no body.
    explicit BufferedServerResponse(bool head);

    // The whole request is in already: nothing to tell the client.
    void sendContinue() override {}
    std::ostream& send() override;
    void sendFile(const std::string& path, const std::string& mediaType) override;
    void sendBuffer(const void* buffer, std::size_t length) override;
    void redirect(const std::string& uri, HTTPStatus status = HTTP_FOUND) override;
    void requireAuthentication(const std::string& realm) override;
    bool sent() const override { return sent_; }

    // The status line, the header and the body, empty when nothing was sent.
    std::string TakeBytes();

private:
    const bool head_;
    bool sent_ = false;
    bool streamed_ = false;
    std::string body_;
    std::ostringstream stream_;
};

} // namespace tarn

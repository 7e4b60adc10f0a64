#pragma once

#include <Poco/Net/HTTPServerResponse.h>

#include <functional>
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

    // Fills in a response given later; called once, on the server's side.
    using Fill = std::function<void(Poco::Net::HTTPServerResponse& response)>;
    // How an answer given later reaches the connection; set by the server.
    using Later = std::function<void(Fill fill)>;
    void SetLater(Later later) { later_ = std::move(later); }
    // The way to answer later, empty when the server takes answers only
    // now; a handler that takes it answers nothing now (AnswersLater).
    const Later& GetLater() const { return later_; }
    void AnswerLater() { answersLater_ = true; }
    bool AnswersLater() const { return answersLater_; }
    // Whether the client still waits for the answer, asked when a command
    // that waited gets its turn; empty when the server cannot tell.
    using Stays = std::function<bool()>;
    void SetStays(Stays stays) { stays_ = std::move(stays); }
    const Stays& GetStays() const { return stays_; }

private:
    const bool head_;
    Later later_;
    Stays stays_;
    bool answersLater_ = false;
    bool sent_ = false;
    bool streamed_ = false;
    std::string body_;
    std::ostringstream stream_;
};

} // namespace tarn

#pragma once

#include "app/runtime/request.h"
#include "cloud/send_request_command.h"
#include "cloud/send_request_result.h"

#include <Poco/AutoPtr.h>

#include <cstddef>
#include <future>
#include <memory>
#include <string>

namespace tarn {

// One queued cloud exchange: the request document, the server URL and the
// promise of its result. Owned by the channel once queued; its promise is
// fulfilled exactly once, whatever happens (an Execute that fails, a
// cancelled or a dropped request included).
class ServerSendCommandRequest : public Request
{
public:
    using Ptr = Poco::AutoPtr<ServerSendCommandRequest>;

    static const std::string kTag; // "ServerSendCommandRequest"
    // The reply buffer handed to the cloud messaging library.
    static constexpr std::size_t kReplyBufferSize = 65536;

    // Takes the command (may be empty); the URL is the plant settings'
    // serverUrl, empty without a general part.
    explicit ServerSendCommandRequest(std::unique_ptr<SendRequestCommand> command);

    // The exchange through the cloud messaging library (manager's worker).
    void Execute() override;
    // Discarded unexecuted: the waiter gets a result that is no success.
    void Cancel() override;

    void SetUrl(const std::string& url);
    const std::string& GetUrl() const;
    // The future of the result; taken once (a second call gives an invalid
    // future and a Warn line).
    std::future<SendRequestResultPtr> GetFuture();
    // The request document's text; empty without a command or when the
    // document cannot be written (Warn line).
    std::string GetRequestXml() const;

    // Test seam: the pause before each exchange (100 ms).
    static void SetPauseForTest(long milliseconds);

protected:
    ~ServerSendCommandRequest() override;

private:
    void Exchange();
    void Fulfil(SendRequestResultPtr result);
    void Fail(const std::string& reason);

    std::unique_ptr<SendRequestCommand> command_;
    std::promise<SendRequestResultPtr> promise_;
    std::string url_;
    bool futureTaken_ = false;
    bool fulfilled_ = false;
};

} // namespace tarn

#pragma once

#include <memory>
#include <string>

namespace tarn {

// The outcome of one cloud exchange. Held by shared pointer; not changed
// once handed to the waiting sender.
class SendRequestResult
{
public:
    // Exchange outcomes.
    static constexpr int kStatusDone = 0;
    static constexpr int kStatusInitializeFailed = 1;
    static constexpr int kStatusSetupFailed = 3;
    static constexpr int kStatusSendFailed = 4;

    // Reply empty, not a success.
    explicit SendRequestResult(int status);
    virtual ~SendRequestResult();

    // True only when the reply's commandResponse status was "SUCCESS".
    bool IsSuccess() const;
    int GetStatus() const;
    // The reply document as received; empty when none was received.
    const std::string& GetReply() const;

private:
    int status_;
    std::string reply_;
    bool success_ = false;
};

using SendRequestResultPtr = std::shared_ptr<SendRequestResult>;

} // namespace tarn

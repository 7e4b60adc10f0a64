#pragma once

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// The outcome of one cloud exchange. Held by shared pointer; not changed
// once handed to the waiting sender.
class SendRequestResult
{
public:
    static const std::string kTag; // "SendRequestResult"

    // Exchange outcomes.
    static constexpr int kStatusDone = 0; // carried out, or not attempted
    static constexpr int kStatusInitializeFailed = 1;
    static constexpr int kStatusSetupFailed = 3;
    static constexpr int kStatusSendFailed = 4;

    // Reply empty, not a success.
    explicit SendRequestResult(int status);
    virtual ~SendRequestResult();

    SendRequestResult(const SendRequestResult&) = delete;
    SendRequestResult& operator=(const SendRequestResult&) = delete;

    // Keeps the reply and judges it: a success exactly when the first
    // `status` child of its `commandResponse` root reads "SUCCESS". A reply
    // that does not parse (an empty one, one with a document type) is
    // logged as a Warn line; no `commandResponse` root is no success, quietly.
    void ParseResponse(const std::string& reply);

    // True only when the reply's commandResponse status was "SUCCESS".
    bool IsSuccess() const;
    int GetStatus() const;
    // The reply document as received; empty when none was received.
    const std::string& GetReply() const;
    // The reply's `commandResponse` tree; null until a reply parsed.
    const XmlNode* GetParsedReply() const;

    // The tree at "commandResponse/responseData" followed by path (empty, or
    // beginning with "/"), parsed afresh from the reply; null when there is
    // none, with a Warn line only when the reply does not parse.
    std::unique_ptr<XmlNode> GetResponseData(const std::string& path = std::string()) const;

private:
    int status_;
    std::string reply_;
    bool success_ = false;
    std::unique_ptr<XmlNode> parsedReply_;
};

using SendRequestResultPtr = std::shared_ptr<SendRequestResult>;

} // namespace tarn

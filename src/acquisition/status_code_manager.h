#pragma once

#include "app/runtime/request.h"
#include "common/time_stamp.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarn {

template <typename T>
class SingletonHolder;

// The current status code of each status key (a device's physical id); a
// change is recorded once: a status-log row of level "S" and a job on the
// application object's job channel that sends it to the cloud and marks the
// row sent. May be called from any thread.
class StatusCodeManager
{
public:
    static const std::string kTag; // "StatusCodeManager"

    // Sends one status change as a "ReceiveError" record of level "S".
    class SendStatusLogRequest : public Request
    {
    public:
        SendStatusLogRequest(std::string physicalId, std::string level, std::string statusCode,
                             std::shared_ptr<TimeStamp> time);
        void Execute() override;

    protected:
        ~SendStatusLogRequest() override;

    private:
        std::string physicalId_;
        std::string level_;
        std::string statusCode_;
        std::shared_ptr<TimeStamp> time_;
    };

    static StatusCodeManager* GetInstance();
    virtual ~StatusCodeManager();

    StatusCodeManager(const StatusCodeManager&) = delete;
    StatusCodeManager& operator=(const StatusCodeManager&) = delete;

    // Stores the code for the key when it differs from the stored one; an
    // empty key or code is refused with a Warn line.
    void SetStatusCode(const std::string& key, const std::string& statusCode, const std::shared_ptr<TimeStamp>& time);
    // The stored code of the key, or an empty text.
    std::string GetStatusCode(const std::string& key);

private:
    friend class SingletonHolder<StatusCodeManager>;

    StatusCodeManager();

    std::mutex mutex_;
    std::unordered_map<std::string, std::string> codes_;
};

} // namespace tarn

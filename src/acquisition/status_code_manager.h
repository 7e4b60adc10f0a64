#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarn {

template <typename T>
class SingletonHolder;
class TimeStamp;

// The current status code of each status key (a device's physical id); a
// change is recorded once. May be called from any thread.
class StatusCodeManager
{
public:
    static const std::string kTag; // "StatusCodeManager"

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

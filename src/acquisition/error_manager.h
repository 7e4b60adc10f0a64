#pragma once

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;
class TimeStamp;

// Turns error events into records of the status log and queues their send
// to the cloud. Holds no data and takes no lock; may be called from any
// thread. Nothing here throws.
class ErrorManager
{
public:
    static const std::string kTag; // "ErrorManager"

    static ErrorManager* GetInstance();
    virtual ~ErrorManager();

    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

    // One error event of a device or of the logger itself. The description
    // and the kind are accepted and not recorded.
    void ErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                     const std::string& errorCode, const std::string& detail, const std::string& description,
                     int kind, const std::string& deviceName, const std::string& deviceNumber);

private:
    friend class SingletonHolder<ErrorManager>;

    ErrorManager();
};

} // namespace tarn

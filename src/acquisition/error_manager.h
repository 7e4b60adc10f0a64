#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;
class InputContactResult;
class TimeStamp;

// Turns error events into records of the status log and queues their send
// to the cloud. Holds no data and takes no lock; may be called from any
// thread. Nothing here throws.
class ErrorManager
{
public:
    static const std::string kTag;        // "ErrorManager"
    static const std::string kContactTag; // "DI/DO"

    static ErrorManager* GetInstance();
    virtual ~ErrorManager();

    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

    // One error event of a device or of the logger itself. The description
    // and the kind are accepted and not recorded.
    void ErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                     const std::string& errorCode, const std::string& detail, const std::string& description,
                     int kind, const std::string& deviceName, const std::string& deviceNumber);
    // The changes of the contact inputs seen in one poll, in list order; a
    // null list counts as empty.
    void InputContactChange(const std::shared_ptr<std::vector<std::shared_ptr<InputContactResult>>>& list);
    // The recovery of such an event; recorded with level "R".
    void ErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                      const std::string& errorCode, const std::string& detail, const std::string& description,
                      int kind, const std::string& deviceName, const std::string& deviceNumber);

    // A communication error of a device and its recovery (level "R7"). The
    // last text and number are accepted and not used.
    void CommunicationErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                  const std::string& errorCode, const std::string& detail, const std::string& unused,
                                  int unusedNumber);
    void CommunicationErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                   const std::string& errorCode, const std::string& detail, const std::string& unused,
                                   int unusedNumber);

private:
    friend class SingletonHolder<ErrorManager>;

    ErrorManager();
};

} // namespace tarn

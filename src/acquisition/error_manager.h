#pragma once

#include "acquisition/contact_change.h"
#include "app/runtime/request.h"
#include "common/time_stamp.h"

#include <memory>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Turns error events into records: each event writes one row of the status
// log at once, in the caller's thread, and queues a job on the application
// object's job channel that sends it to the cloud and marks the row sent once
// the cloud has taken it. Holds no data and takes no lock; may be called from
// any thread. Nothing here throws.
class ErrorManager
{
public:
    static const std::string kTag;        // "ErrorManager"
    static const std::string kContactTag; // "DI/DO"

    // Sends one status-log row as a "ReceiveError" record.
    class SendErrorLogRequest : public Request
    {
    public:
        SendErrorLogRequest(std::string physicalId, std::string level, std::string errorCode, const TimeStamp& time,
                            std::string deviceName, std::string deviceNumber);
        void Execute() override;

    protected:
        ~SendErrorLogRequest() override;

    private:
        std::string physicalId_;
        std::string level_;
        std::string errorCode_;
        TimeStamp time_;
        std::string deviceName_;
        std::string deviceNumber_;
    };

    // Sends the contact changes of one poll as "OutputContactChanged" and
    // marks the rows of exactly these changes sent.
    class SendInputContactChangeRequest : public Request
    {
    public:
        explicit SendInputContactChangeRequest(std::shared_ptr<ContactChangeList> list);
        void Execute() override;

    protected:
        ~SendInputContactChangeRequest() override;

    private:
        std::shared_ptr<ContactChangeList> list_;
    };

    static ErrorManager* GetInstance();
    virtual ~ErrorManager();

    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

    // One error event of a device or of the logger itself, recorded with its
    // level. The description and the kind are accepted and not recorded.
    void ErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                     const std::string& errorCode, const std::string& detail, const std::string& description,
                     int kind, const std::string& deviceName, const std::string& deviceNumber);
    // The recovery of such an event; recorded with level "R".
    void ErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                      const std::string& errorCode, const std::string& detail, const std::string& description,
                      int kind, const std::string& deviceName, const std::string& deviceNumber);

    // A communication error of a device, recorded without device name and
    // number, and its recovery (level "R7").
    void CommunicationErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                  const std::string& errorCode, const std::string& detail);
    void CommunicationErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                   const std::string& errorCode, const std::string& detail);
    // The same; the last text and number are accepted and not used.
    void CommunicationErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                  const std::string& errorCode, const std::string& detail, const std::string& unused,
                                  int unusedNumber);
    void CommunicationErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                   const std::string& errorCode, const std::string& detail, const std::string& unused,
                                   int unusedNumber);

    // The changes of the contact inputs seen in one poll, in list order; a
    // null list counts as empty. A change is recorded (level "3") when its
    // time lies in the error window; the list is sent when now does.
    void InputContactChange(const std::shared_ptr<ContactChangeList>& list);

private:
    friend class SingletonHolder<ErrorManager>;

    ErrorManager();

    // The Info line, the row and the send job of one event.
    void Record(const std::string& what, const TimeStamp& time, const std::string& shownLevel,
                const std::string& level, const std::string& physicalId, const std::string& errorCode,
                const std::string& detail, const std::string& deviceName, const std::string& deviceNumber);
};

} // namespace tarn

/*
 * Records error events and contact changes in the status log and passes them on to the cloud. The
 * device and communication events all end in Record, which inserts the row first and then queues a
 * job; contact changes are filtered one by one and queued as one list. A job later waits for the
 * cloud's answer and, on success, finds the rows again by their values, not by a row id. Row and
 * job must therefore be built from the same time, level, physical id and code.
 */
#include "acquisition/error_manager.h"

#include "acquisition/logger_job_queue.h"
#include "acquisition/vaild_time_manager.h"
#include "app/runtime/singleton.h"
#include "cloud/server_send_manager.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "database/status_log_data_base.h"
#include "log/logger_log.h"

namespace tarn {

const std::string ErrorManager::kTag = "ErrorManager";
const std::string ErrorManager::kContactTag = "DI/DO";

ErrorManager* ErrorManager::GetInstance()
{
    return SingletonHolder<ErrorManager>::Get();
}

ErrorManager::ErrorManager() = default;

ErrorManager::~ErrorManager() = default;

// The two levels differ only for recoveries: shownLevel goes to the log line and level to the row
// and the request. An error of level "2" that recovers is logged with level[2] but stored and sent
// with the recovery level.
void ErrorManager::Record(const std::string& what, const TimeStamp& time, const std::string& shownLevel,
                          const std::string& level, const std::string& physicalId, const std::string& errorCode,
                          const std::string& detail, const std::string& deviceName, const std::string& deviceNumber)
{
    LoggerLog::Info(kTag, "[" + physicalId + "] " + what + " error level[" + shownLevel + "] error code[" +
                              errorCode + "]");
    // Checked first so that the time is not formatted and the text not joined when debug output is
    // off.
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "Error record time[" + time.ToDateTimeString() + "] detail[" + detail +
                                   "] device name[" + deviceName + "] device number[" + deviceNumber + "]");
    }
    // A failed insert is reported by the store, which holds the row and
    // writes it once it takes writes again; the send still goes.
    StatusLogDataBase::GetInstance()->InsertStatusLogData(&time, level, physicalId, errorCode, detail, deviceName,
                                                          deviceNumber);
    // Queued after the insert because the job marks the row sent, so the row has to be there when
    // the job runs. The request copies the texts and the time, so the caller's references may end
    // with this call.
    LoggerJobQueue::Enqueue(new SendErrorLogRequest(physicalId, level, errorCode, time, deviceName, deviceNumber));
}

void ErrorManager::ErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                               const std::string& errorCode, const std::string& detail,
                               const std::string& /*description*/, int /*kind*/, const std::string& deviceName,
                               const std::string& deviceNumber)
{
    Record("Error detect.", time, level, level, physicalId, errorCode, detail, deviceName, deviceNumber);
}

void ErrorManager::ErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                const std::string& errorCode, const std::string& detail,
                                const std::string& /*description*/, int /*kind*/, const std::string& deviceName,
                                const std::string& deviceNumber)
{
    // The level is what tells a recovery from its detection: ErrorInformation reports a recovery
    // with the time of the last sighting, so when that sighting was also the one that reported the
    // error, both rows carry the same time, physical id and code.
    Record("Error recover.", time, level, kErrorCodeR, physicalId, errorCode, detail, deviceName, deviceNumber);
}

void ErrorManager::CommunicationErrorDetect(const TimeStamp& time, const std::string& level,
                                            const std::string& physicalId, const std::string& errorCode,
                                            const std::string& detail)
{
    Record("Communication error detect.", time, level, level, physicalId, errorCode, detail, "", "");
}

void ErrorManager::CommunicationErrorRecover(const TimeStamp& time, const std::string& level,
                                             const std::string& physicalId, const std::string& errorCode,
                                             const std::string& detail)
{
    Record("Communication error recover detect.", time, level, kErrorCodeR7, physicalId, errorCode, detail, "", "");
}

void ErrorManager::CommunicationErrorDetect(const TimeStamp& time, const std::string& level,
                                            const std::string& physicalId, const std::string& errorCode,
                                            const std::string& detail, const std::string& /*unused*/,
                                            int /*unusedNumber*/)
{
    // Five arguments pick the other overload, so this does not call itself.
    CommunicationErrorDetect(time, level, physicalId, errorCode, detail);
}

void ErrorManager::CommunicationErrorRecover(const TimeStamp& time, const std::string& level,
                                             const std::string& physicalId, const std::string& errorCode,
                                             const std::string& detail, const std::string& /*unused*/,
                                             int /*unusedNumber*/)
{
    CommunicationErrorRecover(time, level, physicalId, errorCode, detail);
}

void ErrorManager::InputContactChange(const std::shared_ptr<ContactChangeList>& list)
{
    // A null list gives size 0, which skips the loop and the send and leaves just the two log
    // lines.
    const std::size_t size = list ? list->size() : 0;
    LoggerLog::Info(kTag, "InputContactChange list size:" + std::to_string(size));
    VaildTimeManager* windows = VaildTimeManager::GetInstance();
    for (std::size_t i = 0; i < size; ++i) {
        const std::shared_ptr<ContactChange>& change = (*list)[i];
        if (!change)
            continue;
        const std::string number = std::to_string(change->GetContactNumber());
        const std::string text = "output contact changed [" + number + "-" + change->GetStateText() + "].";
        // Each change is judged by its own time; one outside the window gets no row, only a debug
        // line.
        if (windows->IsErrorValidTime(change->GetTime())) {
            StatusLogDataBase::GetInstance()->InsertStatusLogData(&change->GetTime(), kErrorCode3, number, "",
                                                                  change->GetStateText(), "", "");
            LoggerLog::Warn(kContactTag, text);
        } else {
            LoggerLog::Debug(kContactTag, "Command was not sent : " + text);
        }
    }
    // This second test uses the present time and covers the whole list. When it fails, rows just
    // written stay unsent and are left to the resender. The job shares the list with the caller
    // instead of copying it, so the list must not be changed after this call.
    if (size > 0 && windows->IsErrorValidTime(TimeStamp()))
        LoggerJobQueue::Enqueue(new SendInputContactChangeRequest(list));
    LoggerLog::Info(kTag, "InputContactChange end list size:" + std::to_string(size));
}

ErrorManager::SendErrorLogRequest::SendErrorLogRequest(std::string physicalId, std::string level,
                                                       std::string errorCode, const TimeStamp& time,
                                                       std::string deviceName, std::string deviceNumber)
    : physicalId_(std::move(physicalId)), level_(std::move(level)), errorCode_(std::move(errorCode)), time_(time),
      deviceName_(std::move(deviceName)), deviceNumber_(std::move(deviceNumber))
{
}

ErrorManager::SendErrorLogRequest::~SendErrorLogRequest() = default;

void ErrorManager::SendErrorLogRequest::Execute()
{
    // Tested when the job runs, not when it is queued, so the state of the link at that moment
    // counts. Returning here leaves the row unsent.
    if (!SystemSettingXmlManager::GetInstance()->IsCloudAvailable())
        return;
    SendRequestResultPtr result = ServerSendManager::GetInstance()
                                      ->SendReceiveError(physicalId_, level_, errorCode_,
                                                         std::make_shared<TimeStamp>(time_), deviceName_, deviceNumber_)
                                      .get();
    // A null result counts as a failure. The row then waits for the resending pass, which takes
    // rows at least five minutes old: one stamped 11:58 is not picked up before 12:03.
    if (result && result->IsSuccess())
        StatusLogDataBase::GetInstance()->UpdateErrorRecordInSent(time_, level_, physicalId_, errorCode_);
}

ErrorManager::SendInputContactChangeRequest::SendInputContactChangeRequest(std::shared_ptr<ContactChangeList> list)
    : list_(std::move(list))
{
}

ErrorManager::SendInputContactChangeRequest::~SendInputContactChangeRequest() = default;

void ErrorManager::SendInputContactChangeRequest::Execute()
{
    if (!SystemSettingXmlManager::GetInstance()->IsCloudAvailable() || !list_ || list_->empty())
        return;
    PVXMLElementList records;
    StatusLogDataList rows;
    for (const std::shared_ptr<ContactChange>& change : *list_) {
        if (!change)
            continue;
        records.push_back(change->CreateConnectionRecordElement());
        // Repeats the values InputContactChange stored for this change: level, contact number as
        // physical id, and state text as detail. Change both places together, or the update no
        // longer finds the rows.
        auto row = std::make_shared<StatusLogData>();
        row->time = change->GetTime().ToDateTimeString();
        row->errorLevel = kErrorCode3;
        row->physicalId = std::to_string(change->GetContactNumber());
        row->errorDetail = change->GetStateText();
        rows.push_back(row);
    }
    // A list holding nothing but null entries passes the empty test above and ends here, so no
    // empty request is sent.
    if (records.empty())
        return;
    // One request carries all the changes, so its result holds for all of them: either every row
    // built here is marked or none is. The job's thread waits in get() until the answer is in.
    SendRequestResultPtr result = ServerSendManager::GetInstance()->SendOutputContactChanged(records).get();
    // Only the rows of these changes: a row of the same seconds whose own
    // send failed stays unsent for the resender.
    if (result && result->IsSuccess())
        StatusLogDataBase::GetInstance()->UpdateErrorRecordInSent(rows);
    else
        LoggerLog::Error(kTag, "Execute input contact Data retransmission failure.");
}

} // namespace tarn

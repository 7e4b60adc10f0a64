/*
 * Remembers the last status code of each key and turns a change into a log line, a status log row
 * and a queued request that reports it to the cloud. SetStatusCode decides under mutex_ whether
 * the code is new and does the rest after releasing it. The queued request later sends the record
 * and, on success, marks the row as sent.
 */
#include "acquisition/status_code_manager.h"

#include "acquisition/logger_job_queue.h"
#include "app/runtime/singleton.h"
#include "cloud/server_send_manager.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "database/status_log_data_base.h"
#include "log/logger_log.h"

namespace tarn {

const std::string StatusCodeManager::kTag = "StatusCodeManager";

StatusCodeManager* StatusCodeManager::GetInstance()
{
    return SingletonHolder<StatusCodeManager>::Get();
}

StatusCodeManager::StatusCodeManager() = default;

StatusCodeManager::~StatusCodeManager() = default;

void StatusCodeManager::SetStatusCode(const std::string& key, const std::string& statusCode,
                                      const std::shared_ptr<TimeStamp>& time)
{
    if (key.empty() || statusCode.empty()) {
        LoggerLog::Warn(kTag, "SetStatusCode paramter error. [" + key + "] [" + statusCode + "]");
        return;
    }
    std::string stored;
    {
        // Check and store in one step, so two threads never record one change twice.
        std::lock_guard<std::mutex> lock(mutex_);
        // A key seen for the first time gets an empty entry here, which differs from every
        // accepted code, so its first code is recorded too: A, A, B gives two records, [] -> [A]
        // and [A] -> [B].
        auto& entry = codes_[key];
        if (!entry.empty() && entry == statusCode) {
            return;
        }
        stored = entry;
        entry = statusCode;
    }
    LoggerLog::Info(kTag, "[" + key + "] Status code change. code [" + stored + "] -> [" + statusCode + "]");
    // Done outside the lock so that a slow insert does not hold up other keys; rows of two quick
    // changes from different threads may therefore land in either order.
    StatusLogDataBase::GetInstance()->InsertStatusLogData(time.get(), kErrorCodeS, key, statusCode, "", "", "");
    LoggerJobQueue::Enqueue(new SendStatusLogRequest(key, kErrorCodeS, statusCode, time));
}

std::string StatusCodeManager::GetStatusCode(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = codes_.find(key);
    // An empty result stands for an unknown key; find, unlike [], adds no entry for it.
    return found == codes_.end() ? std::string() : found->second;
}

StatusCodeManager::SendStatusLogRequest::SendStatusLogRequest(std::string physicalId, std::string level,
                                                              std::string statusCode, std::shared_ptr<TimeStamp> time)
    : physicalId_(std::move(physicalId)), level_(std::move(level)), statusCode_(std::move(statusCode)),
      time_(std::move(time))
{
}

StatusCodeManager::SendStatusLogRequest::~SendStatusLogRequest() = default;

void StatusCodeManager::SendStatusLogRequest::Execute()
{
    // Without a time there is no row to mark, nor a record to send.
    if (!time_ || !SystemSettingXmlManager::GetInstance()->IsCloudAvailable())
        return;
    SendRequestResultPtr result = ServerSendManager::GetInstance()
                                      ->SendReceiveError(physicalId_, level_, statusCode_,
                                                         std::make_shared<TimeStamp>(*time_), "", "")
                                      .get();
    // Time, level, key and code are the values the row was inserted with, so they identify it
    // here. After a failed send this step is skipped.
    if (result && result->IsSuccess())
        StatusLogDataBase::GetInstance()->UpdateErrorRecordInSent(*time_, level_, physicalId_, statusCode_);
}

} // namespace tarn

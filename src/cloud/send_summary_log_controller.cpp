#include "cloud/send_summary_log_controller.h"

#include "cloud/document/summary_record_element.h"
#include "cloud/server_send_command_request_creator.h"
#include "cloud/server_send_manager.h"
#include "common/string_util.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <utility>

namespace tarn {

namespace {

std::atomic<long> g_timerIntervalMs{SendSummaryLogController::kTimerIntervalMs};

std::string What(const std::exception* e)
{
    return e != nullptr ? std::string(e->what()) : std::string("unknown error");
}

} // namespace

const std::string SendSummaryLogController::kTag = "SendSummaryLogController";
const std::string SendSummaryLogController::kSendIntervalEnv = "TARN_SUMMARY_SEND_INTERVAL_MS";

SendSummaryLogController::SendLogRequest::SendLogRequest(SendSummaryLogController& controller)
    : controller_(controller)
{
}

SendSummaryLogController::SendLogRequest::~SendLogRequest() = default;

void SendSummaryLogController::SendLogRequest::Execute()
{
    try {
        controller_.WaitBeforeSend(GetSendDelaySeconds());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Wait before send failed. [" + What(&e) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Wait before send failed. [" + What(nullptr) + "]");
    }
    controller_.SendSummaryLog();
}

void SendSummaryLogController::SendLogRequest::Cancel()
{
    // Discarded unexecuted: no send is pending any more.
    controller_.ClearBusy();
}

SendSummaryLogController::SendSummaryLogController()
    : olderMark_(*TimeStamp::GetDayStart(lastSendTime_, -3)),
      timerPool_(std::make_unique<Poco::ThreadPool>(1, 1))
{
}

SendSummaryLogController::~SendSummaryLogController()
{
    Stop();
}

void SendSummaryLogController::Start()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (timer_)
        return;
    long interval = g_timerIntervalMs.load();
    // A test run's shorter upload wait is asked for that often too.
    const std::int64_t asked = AskedIntervalMs(interval, false);
    if (asked > 0)
        interval = static_cast<long>(asked);
    timer_ = std::make_unique<Poco::Timer>(interval, interval);
    timer_->start(Poco::TimerCallback<SendSummaryLogController>(*this, &SendSummaryLogController::OnTimer),
                  Poco::Thread::PRIO_NORMAL, *timerPool_);
}

void SendSummaryLogController::Stop()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (!timer_)
        return;
    timer_->stop();
    timer_.reset();
}

bool SendSummaryLogController::IsTimerRunning()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    return timer_ != nullptr;
}

void SendSummaryLogController::OnTimer(Poco::Timer& /*timer*/)
{
    if (!busy_.load())
        RequestSend();
}

void SendSummaryLogController::RequestSend()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!SystemSettingXmlManager::GetInstance()->IsCloudAvailable())
        return;
    if (busy_.load())
        return;
    if (!IsDueLocked())
        return;
    if (!queue_) {
        LoggerLog::Warn(kTag, "No job channel for the summary send.");
        return;
    }
    busy_.store(true);
    // A closing channel cancels the job at once, which clears busy without
    // this lock.
    queue_(Request::Ptr(new SendLogRequest(*this)));
}

bool SendSummaryLogController::IsSendDue()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return IsDueLocked();
}

bool SendSummaryLogController::IsDueLocked() const
{
    return lastSendTime_.IsElapsed(GetSendIntervalMs());
}

std::int64_t SendSummaryLogController::GetSendIntervalMs()
{
    const std::int64_t setting =
        static_cast<std::int64_t>(LoggerSettingXmlManager::GetInstance()->GetSummaryCloudSendInterval()) * 60000;
    const std::int64_t asked = AskedIntervalMs(setting, true);
    return asked >= 0 ? asked : setting;
}

std::int64_t SendSummaryLogController::AskedIntervalMs(std::int64_t limit, bool warn)
{
    const char* text = std::getenv(kSendIntervalEnv.c_str());
    if (text == nullptr || *text == '\0')
        return -1;
    int error = 0;
    const int value = StringUtil::ToInt(text, &error);
    if (error != 0 || value < 0 || value > limit) {
        if (warn)
            LoggerLog::Warn(kTag, "Invalid " + kSendIntervalEnv + " [" + std::string(text) + "]");
        return -1;
    }
    return value;
}

void SendSummaryLogController::SendSummaryLog()
{
    // A busy flag left set would stop every later upload.
    try {
        Send();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Send summary data failed. [" + What(&e) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Send summary data failed. [" + What(nullptr) + "]");
    }
    ClearBusy();
}

void SendSummaryLogController::Send()
{
    LoggerLog::Info(kTag, "Send summary data start.");
    TimeStamp from;
    TimeStamp older;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        from = lastSendTime_;
        older = olderMark_;
    }
    const TimeStamp to;
    const TimeStamp start = ReadStart(from, older, to);
    const std::size_t batch = GetBatchSize();

    // After an outage the backlog goes oldest first in requests of at most
    // batch rows, each marked after its own success: one request of every
    // row since the last success would grow with the outage, and a failure
    // would repeat it bigger still.
    SummaryDatabase* store = SummaryDatabase::GetInstance();
    TimeStamp olderEnd = older;
    std::vector<std::string> previous;
    for (bool first = true;; first = false) {
        SummaryRecordElementList records;
        if (!store->GetOldestSummaryDataNotSent(start, to, batch, records)) {
            // The store has reported it; an empty upload would move the
            // windows past rows that were never read.
            LoggerLog::Warn(kTag, "Read summary data failed.");
            return;
        }
        // An empty first read still makes its (empty) upload.
        if (records.empty() && !first)
            break;
        std::vector<std::string> keys;
        keys.reserve(records.size());
        for (const SummaryRecordElementPtr& record : records)
            keys.push_back(record->GetCommonId() + "|" + record->GetTime()->ToDateTimeString() + "|" +
                           std::to_string(record->GetFs()) + "|" + std::to_string(record->GetIntValue()));
        if (!first && keys == previous) {
            // Marked, yet read again unsent: another round would loop.
            LoggerLog::Warn(kTag, "Summary data stays unsent after marking.");
            return;
        }

        const PVXMLElementList elements(records.begin(), records.end());
        const SendRequestResultPtr result = Exchange(ServerSendCommandRequestCreator::CreateReceiveLog(elements));
        if (!result || !result->IsSuccess()) {
            LoggerLog::Warn(kTag, "Send summary data failed.");
            return;
        }
        // Exactly the rows sent: one written or replaced since the read keeps
        // sent = 0 and comes with a later request.
        if (!store->UpdateSummaryDataInSent(records)) {
            LoggerLog::Warn(kTag, "Mark summary data sent failed.");
            return;
        }
        for (const SummaryRecordElementPtr& record : records) {
            const TimeStamp& time = *record->GetTime();
            if (!(time >= from) && !(olderEnd >= time))
                olderEnd = time;
        }
        if (records.size() < batch)
            break;
        previous.swap(keys);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastSendTime_ = to;
        olderMark_ = olderEnd;
    }
    LoggerLog::Info(kTag, "Send summary data end.");
}

TimeStamp SendSummaryLogController::ReadStart(const TimeStamp& from, const TimeStamp& older, const TimeStamp& to)
{
    // A row rewritten below the older mark comes back unsent (a counter's
    // value replaces its placeholder rows); the read reaches back as far as
    // such a row can lie, so it goes too. The rows sent are marked one by
    // one, so none of them is read again.
    const TimeStamp reach(to.GetTimestamp() - kRewriteReachMicros);
    const TimeStamp& earlier = from >= older ? older : from;
    return reach >= earlier ? earlier : reach;
}

std::size_t SendSummaryLogController::GetBatchSize()
{
    const int count = LoggerSettingXmlManager::GetInstance()->GetUnsentDataMaxCount();
    if (count < 1 || static_cast<std::size_t>(count) > kMaxRecordsPerRequest)
        return kMaxRecordsPerRequest;
    return static_cast<std::size_t>(count);
}

void SendSummaryLogController::ClearBusy()
{
    busy_.store(false);
}

void SendSummaryLogController::SetLastSendTime(const TimeStamp& time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastSendTime_ = time;
}

void SendSummaryLogController::SetOlderMark(const TimeStamp& time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    olderMark_ = time;
}

TimeStamp SendSummaryLogController::GetLastSendTime()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSendTime_;
}

TimeStamp SendSummaryLogController::GetOlderMark()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return olderMark_;
}

void SendSummaryLogController::SetJobQueue(JobQueue queue)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_ = std::move(queue);
}

int SendSummaryLogController::GetSendDelaySeconds()
{
    return LoggerSettingXmlManager::GetInstance()->GetAfterSummaryCloudSendInterval() / 1000;
}

void SendSummaryLogController::SetTimerIntervalForTest(long milliseconds)
{
    g_timerIntervalMs.store(milliseconds > 0 ? milliseconds : kTimerIntervalMs);
}

void SendSummaryLogController::WaitBeforeSend(int seconds)
{
    if (seconds > 0)
        Poco::Thread::sleep(static_cast<long>(seconds) * 1000);
}

SendRequestResultPtr SendSummaryLogController::Exchange(ServerSendCommandRequest::Ptr request)
{
    return ServerSendManager::GetInstance()->Enqueue(std::move(request)).get();
}

} // namespace tarn

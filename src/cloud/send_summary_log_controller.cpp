#include "cloud/send_summary_log_controller.h"

#include "cloud/document/summary_record_element.h"
#include "cloud/server_send_command_request_creator.h"
#include "cloud/server_send_manager.h"
#include "common/steady_wall_clock.h"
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
    : lastSendTick_(SteadyWallClock::MonotonicMicros()), timerPool_(std::make_unique<Poco::ThreadPool>(1, 1))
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
    return SteadyWallClock::HasLasted(lastSendTick_, SteadyWallClock::MonotonicMicros(), GetSendIntervalMs());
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
    const TimeStamp to;
    const std::int64_t toTick = SteadyWallClock::MonotonicMicros();
    const std::size_t batch = GetBatchSize();

    // The store says which rows go next and whether more are left; the
    // sender keeps no window of its own that could pass an unsent row. After
    // an outage the backlog goes oldest first in requests of at most batch
    // rows, each marked after its own success: one request of every row since
    // the last success would grow with the outage, and a failure would repeat
    // it bigger still.
    SummaryDatabase* store = SummaryDatabase::GetInstance();
    std::vector<std::string> previous;
    for (bool first = true;; first = false) {
        SummaryDatabase::UnsentRows rows;
        if (!store->GetOldestSummaryDataNotSent(batch, rows)) {
            // The store has reported it; an empty upload would count as a
            // send of rows that were never read.
            LoggerLog::Warn(kTag, "Read summary data failed.");
            return;
        }
        // An empty first read still makes its (empty) upload.
        if (rows.records.empty() && !first)
            break;
        std::vector<std::string> keys;
        keys.reserve(rows.records.size());
        for (std::size_t i = 0; i < rows.records.size(); ++i) {
            const SummaryRecordElementPtr& record = rows.records[i];
            keys.push_back(rows.files[i] + "|" + record->GetCommonId() + "|" +
                           record->GetTime()->ToDateTimeString() + "|" + std::to_string(record->GetFs()) + "|" +
                           std::to_string(record->GetIntValue()));
        }
        if (!first && keys == previous) {
            // Marked, yet read again unsent: another round would loop.
            LoggerLog::Warn(kTag, "Summary data stays unsent after marking.");
            return;
        }

        const PVXMLElementList elements(rows.records.begin(), rows.records.end());
        const SendRequestResultPtr result = Exchange(ServerSendCommandRequestCreator::CreateReceiveLog(elements));
        if (!result || !result->IsSuccess()) {
            LoggerLog::Warn(kTag, "Send summary data failed.");
            return;
        }
        // Exactly the rows sent, each in its own file: one written or
        // replaced since the read keeps sent = 0 and comes with a later
        // request.
        if (!store->UpdateSummaryDataInSent(rows)) {
            LoggerLog::Warn(kTag, "Mark summary data sent failed.");
            return;
        }
        if (!rows.more)
            break;
        previous.swap(keys);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastSendTime_ = to;
        lastSendTick_ = toTick;
    }
    LoggerLog::Info(kTag, "Send summary data end.");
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
    const std::int64_t tick = SteadyWallClock::MonotonicMicros() - (TimeStamp() - time);
    std::lock_guard<std::mutex> lock(mutex_);
    lastSendTime_ = time;
    lastSendTick_ = tick;
}

TimeStamp SendSummaryLogController::GetLastSendTime()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSendTime_;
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

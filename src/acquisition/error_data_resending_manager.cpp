/*
 * Sends stored error and contact rows that have not reached the cloud and marks them once their
 * request has succeeded. A timer pass reads the rows of a time window, while SendHeldRows reads
 * the held rows and works against a deadline. Both split the rows into errors and contact changes
 * and pass them to SendPortions, which sends and marks them one request at a time. timerMutex_
 * guards the timer's life, and stopRequested_ lets Stop cut a timer pass short between two
 * requests.
 */
#include "acquisition/error_data_resending_manager.h"

#include "acquisition/contact_change.h"
#include "acquisition/logger_job_queue.h"
#include "app/runtime/singleton.h"
#include "cloud/oc_history_send_manager.h"
#include "cloud/or_history_send_manager.h"
#include "cloud/server_send_manager.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "database/status_log_data_base.h"
#include "log/logger_log.h"

#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <algorithm>
#include <climits>
#include <exception>

namespace tarn {

namespace {

// Read only by Start, so a change takes effect at the next start of the timer.
std::atomic<long> g_timerIntervalMs{ErrorDataResendingManager::kTimerIntervalMs};

// The leading decimal digits of a physicalId; 0 without any.
int ContactNumberOf(const std::string& physicalId)
{
    long long number = 0;
    for (const char c : physicalId) {
        if (c < '0' || c > '9')
            break;
        // Clamping at every step keeps a long run of digits from overflowing; it stays at INT_MAX.
        // "12A" gives 12 and "A12" gives 0.
        number = std::min<long long>(number * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(number);
}

} // namespace

const std::string ErrorDataResendingManager::kTag = "ErrorDataResendingManager";

ErrorDataResendingManager* ErrorDataResendingManager::GetInstance()
{
    return SingletonHolder<ErrorDataResendingManager>::Get();
}

// The timer gets a pool of its own with a single thread, so a long pass takes no thread from
// Poco's default pool.
ErrorDataResendingManager::ErrorDataResendingManager() : timerPool_(std::make_unique<Poco::ThreadPool>(1, 1)) {}

ErrorDataResendingManager::~ErrorDataResendingManager()
{
    Stop();
}

void ErrorDataResendingManager::Start()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (timer_)
        return;
    // Must come before the timer starts: a flag left over from an earlier Stop would make every
    // pass return at once.
    stopRequested_.store(false);
    const long interval = g_timerIntervalMs.load();
    // The first argument is the delay before the first pass, so nothing is sent until a full
    // interval has gone by.
    timer_ = std::make_unique<Poco::Timer>(interval, interval);
    timer_->start(Poco::TimerCallback<ErrorDataResendingManager>(*this, &ErrorDataResendingManager::OnTimer),
                  Poco::Thread::PRIO_NORMAL, *timerPool_);
    LoggerLog::Debug(kTag, "Start");
}

void ErrorDataResendingManager::Stop()
{
    // The lock is held while a running pass finishes. Code reached from OnTimer must therefore not
    // call Start, Stop or IsRunning, or both threads would wait for each other.
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (!timer_)
        return;
    // A running pass ends after its current request; stop waits for it.
    stopRequested_.store(true);
    timer_->stop();
    timer_.reset();
    LoggerLog::Debug(kTag, "Stop");
}

bool ErrorDataResendingManager::IsRunning()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    return timer_ != nullptr;
}

void ErrorDataResendingManager::OnTimer(Poco::Timer& /*timer*/)
{
    if (stopRequested_.load() || !SystemSettingXmlManager::GetInstance()->IsCloudAvailable())
        return;
    // An exception from the error rows ends here, so the histories still get their turn. The flag
    // is tested again afterwards because Stop may have been called during the sending.
    try {
        SendUnsentErrorData();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("Send unsent error data failed. [") + e.what() + "]");
    }
    if (!stopRequested_.load())
        SendUnsentHistories();
}

void ErrorDataResendingManager::SendUnsentHistories()
{
    // History rows that failed to go would otherwise wait for the next rate
    // change, trip or recovery, which can be months away. The senders check
    // their own conditions and send on their own threads.
    OCHistorySendManager::GetInstance()->SendOutputControlHistoryToCloud(true);
    ORHistorySendManager::GetInstance()->SendOvgrRprHistoryToCloud(true);
}

void ErrorDataResendingManager::SendUnsentErrorData()
{
    SendUnsentErrorData(TimeStamp());
}

void ErrorDataResendingManager::SendUnsentErrorData(const TimeStamp& now)
{
    LoggerLog::Info(kTag, "Send unsent error data start.");
    const TimeStampPtr from = TimeStamp::GetDayStart(now, -2);
    // Rows from the last five minutes are left to a later pass.
    const TimeStampPtr to = TimeStamp::AddMinutes(now, -5);

    StatusLogDataList rows;
    if (!StatusLogDataBase::GetInstance()->GetUnsentDataFromDateList(*from, *to, rows, kMaxRowsPerPass)) {
        // The store has reported it; what it did not read is not "none".
        LoggerLog::Warn(kTag, "Read unsent error data failed.");
        return;
    }

    Portion errors;
    Portion contacts;
    Split(rows, errors, contacts);
    // Contact changes go only after every error request has succeeded; otherwise they wait for a
    // later pass. Having no errors counts as success.
    if (!SendPortions(errors, false))
        return;
    SendPortions(contacts, true);
}

void ErrorDataResendingManager::SendHeldRows(long boundMs)
{
    // Fixed once, so the wait for the queue and both kinds of sends share the same bound: with
    // 3000 ms, a wait of 2000 ms leaves 1000 ms for all requests together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    if (!SystemSettingXmlManager::GetInstance()->IsCloudAvailable())
        return;
    // A send still queued carries some of these rows and marks them itself.
    while (LoggerJobQueue::GetQueuedCount() > 0 && std::chrono::steady_clock::now() < deadline)
        Poco::Thread::sleep(20);
    // Read after the wait, so that rows marked meanwhile by a queued send need not go a second
    // time.
    const StatusLogDataList rows = StatusLogDataBase::GetInstance()->GetHeldUnsentRows();
    if (rows.empty())
        return;
    LoggerLog::Info(kTag, "Send held rows at the stop. [" + std::to_string(rows.size()) + "]");
    Portion errors;
    Portion contacts;
    Split(rows, errors, contacts);
    // The contact changes do not wait for the errors here: each kind is
    // marked by its own request.
    SendPortions(errors, false, &deadline);
    SendPortions(contacts, true, &deadline);
}

// Keeps records and rows of a portion in step: records[i] was made from rows[i], and SendPortions
// relies on this to mark what it sent. A row that yields no record enters neither list, so it is
// neither sent nor marked.
void ErrorDataResendingManager::Split(const StatusLogDataList& rows, Portion& errors, Portion& contacts)
{
    for (const StatusLogDataPtr& row : rows) {
        if (row->errorLevel == kErrorCode3) {
            const TimeStampPtr time = TimeStamp::TryParseDateTimeString(row->time);
            if (!time)
                continue;
            contacts.records.push_back(
                ContactChange(ContactNumberOf(row->physicalId), row->errorDetail, *time).CreateConnectionRecordElement());
            contacts.rows.push_back(row);
        } else if (ErrorRecordElementPtr record = row->ToErrorRecordElement(0)) {
            errors.records.push_back(record);
            errors.rows.push_back(row);
        }
    }
}

// Sends the records in slices of at most kMaxRecordsPerRequest and stops at the first failure.
// Slices already sent stay marked, so a later try does not repeat them. With a limit of 100, for
// example, 250 records would go as 0 to 99, 100 to 199 and 200 to 249.
bool ErrorDataResendingManager::SendPortions(const Portion& all, bool contactChanges,
                                             const std::chrono::steady_clock::time_point* deadline)
{
    const std::size_t count = all.records.size();
    for (std::size_t begin = 0; begin < count; begin += kMaxRecordsPerRequest) {
        // With a deadline the stop flag is ignored, since that sending belongs to the stop itself
        // and is bounded by time instead.
        if (deadline == nullptr && stopRequested_.load())
            return false;
        const std::size_t end = std::min(begin + kMaxRecordsPerRequest, count);
        const auto first = static_cast<std::ptrdiff_t>(begin);
        const auto last = static_cast<std::ptrdiff_t>(end);
        const PVXMLElementList records(all.records.begin() + first, all.records.begin() + last);
        SendRequestResultPtr result;
        if (deadline == nullptr) {
            result = contactChanges ? SendContactChanges(records) : SendErrorRecords(records);
        } else {
            std::future<SendRequestResultPtr> future =
                contactChanges ? QueueContactChanges(records) : QueueErrorRecords(records);
            // When the deadline passes first, result stays null and counts as a failure. The rows
            // then remain unmarked, even if the queued request is still carried out.
            if (future.wait_until(*deadline) == std::future_status::ready)
                result = future.get();
        }
        if (!result || !result->IsSuccess()) {
            if (contactChanges)
                LoggerLog::Error(kTag, "SendUnsentErrorDataProc input contact Data retransmission failure.");
            else
                LoggerLog::Info(kTag, "Failed to send unsent data.");
            return false;
        }
        // Exactly the rows of this request: one written since the read has
        // not been sent.
        StatusLogDataBase::GetInstance()->UpdateErrorRecordInSent(
            StatusLogDataList(all.rows.begin() + first, all.rows.begin() + last));
    }
    return true;
}

SendRequestResultPtr ErrorDataResendingManager::SendErrorRecords(const PVXMLElementList& records)
{
    // Blocks the calling thread until the request has its result.
    return QueueErrorRecords(records).get();
}

SendRequestResultPtr ErrorDataResendingManager::SendContactChanges(const PVXMLElementList& records)
{
    return QueueContactChanges(records).get();
}

std::future<SendRequestResultPtr> ErrorDataResendingManager::QueueErrorRecords(const PVXMLElementList& records)
{
    return ServerSendManager::GetInstance()->SendReceiveErrorList(records);
}

std::future<SendRequestResultPtr> ErrorDataResendingManager::QueueContactChanges(const PVXMLElementList& records)
{
    return ServerSendManager::GetInstance()->SendOutputContactChanged(records);
}

void ErrorDataResendingManager::SetTimerIntervalForTest(long milliseconds)
{
    // Zero or a negative value restores the default interval.
    g_timerIntervalMs.store(milliseconds > 0 ? milliseconds : kTimerIntervalMs);
}

} // namespace tarn

/*
 * Sends the stored measurements of a period again from a background thread. Start stores the
 * period and launches Run, which walks the days that have a file, cuts the period to each day and
 * calls SendDay; that reads the rows and passes them in portions to SendPortion, which waits for
 * the result from ServerSendManager. mutex_ guards the running flag, the thread pointer and the
 * stored parameters, and idle_ is signalled when the flag falls. A portion that fails ends the
 * whole run, while a day that cannot be read is skipped.
 */
#include "cloud/summary_data_resending_manager.h"

#include "app/runtime/singleton.h"
#include "cloud/document/summary_record_element.h"
#include "cloud/server_send_manager.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tarn {

namespace {

// 23:59:59 of a day, from its midnight.
constexpr std::int64_t kLastSecondOfDayMicros = 86399LL * 1000000;

} // namespace

const std::string SummaryDataResendingManager::kTag = "SummaryDataResendingManager";

SummaryDataResendingManager* SummaryDataResendingManager::GetInstance()
{
    return SingletonHolder<SummaryDataResendingManager>::Get();
}

SummaryDataResendingManager::SummaryDataResendingManager() : runnable_(*this, &SummaryDataResendingManager::Run) {}

// Waits for a running resend to finish. Nothing here cancels it, so this can take as long as the
// portions still to be sent.
SummaryDataResendingManager::~SummaryDataResendingManager()
{
    JoinThread();
}

bool SummaryDataResendingManager::Start(const TimeStampPtr& from, const TimeStampPtr& to,
                                        const std::string& commonId)
{
    // Held until Start returns: the new thread stops at its own lock in Run until the parameters
    // and thread_ are in place.
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return false;
    // The previous resend has ended: reap its thread first.
    if (thread_) {
        // Joining under the lock cannot deadlock here: running_ is lowered in DeleteThread under
        // this same mutex, as the last step of Run, so the old thread no longer needs the lock and
        // has only to return.
        thread_->join();
        thread_.reset();
    }
    from_ = from;
    to_ = to;
    commonId_ = commonId;
    // Kept in a local until the start has succeeded, so that thread_ does not hold a thread that
    // never ran and that a later join would act on.
    auto thread = std::make_unique<Poco::Thread>();
    running_ = true;
    try {
        thread->start(runnable_);
    } catch (const Poco::Exception& e) {
        running_ = false;
        idle_.notify_all();
        LoggerLog::Error(kTag, "Start failed. [" + e.displayText() + "]");
        return false;
    }
    thread_ = std::move(thread);
    return true;
}

void SummaryDataResendingManager::Run()
{
    LoggerLog::Debug(kTag, "Send measurement data start ");
    TimeStampPtr from;
    TimeStampPtr to;
    std::string commonId;
    {
        // The parameters are copied so that the long sending below runs without the lock;
        // otherwise IsRunning and a second Start would block until the resend ended instead of
        // answering at once.
        std::lock_guard<std::mutex> lock(mutex_);
        from = from_;
        to = to_;
        commonId = commonId_;
    }
    try {
        // With either end missing nothing is read or sent, and the run ends at once although Start
        // returned true.
        if (from && to) {
            for (const TimeStampPtr& day : SummaryDatabase::GetInstance()->GetDaysWithFile(*from, *to)) {
                // The day's part of the period, as the split by days gives it.
                const TimeStamp dayEnd(day->GetTimestamp() + kLastSecondOfDayMicros);
                // For a period from the 3rd 10:00:00 to the 5th 08:00:00, the 3rd gives 10:00:00
                // to 23:59:59, the 4th 00:00:00 to 23:59:59 and the 5th 00:00:00 to 08:00:00.
                const TimeStamp& start = *from >= *day ? *from : *day;
                const TimeStamp& end = dayEnd >= *to ? *to : dayEnd;
                const DayResult result = SendDay(start, end, commonId);
                if (result == DayResult::SendFailed)
                    break;
                if (result == DayResult::ReadFailed) {
                    // The store has reported the file; the later days still go.
                    LoggerLog::Warn(kTag, "Read measurement data failed, day skipped. [" + day->Format("%Y-%m-%d") +
                                              "]");
                }
            }
        }
    } catch (const std::exception& e) {
        // Caught here so that DeleteThread below is still reached; otherwise running_ would stay
        // true and block later resends.
        LoggerLog::Error(kTag, std::string("Send measurement data failed. [") + e.what() + "]");
    }
    DeleteThread();
}

SummaryDataResendingManager::DayResult SummaryDataResendingManager::SendDay(const TimeStamp& start,
                                                                            const TimeStamp& end,
                                                                            const std::string& commonId)
{
    SummaryRecordElementList records;
    // Rows read before a failure are not the day: none of it is sent.
    if (!SummaryDatabase::GetInstance()->SelectSummaryDataFromDateAndCommonId(start, end, commonId, records))
        return DayResult::ReadFailed;
    // A day without matching rows counts as sent, so the loop in Run goes on without a request.
    if (records.empty())
        return DayResult::Sent;
    // count / 10000 + 1 portions: a day of exactly 10000 rows ends with an
    // empty one.
    const std::size_t count = records.size();
    // With 25000 rows the index runs from 0 to 2 and gives the ranges 0 to 10000, 10000 to 20000
    // and 20000 to 25000, the end excluded.
    for (std::size_t i = 0; i <= count / kPortionSize; ++i) {
        const std::size_t begin = i * kPortionSize;
        const std::size_t stop = std::min(begin + kPortionSize, count);
        const PVXMLElementList portion(records.begin() + static_cast<std::ptrdiff_t>(begin),
                                       records.begin() + static_cast<std::ptrdiff_t>(stop));
        const SendRequestResultPtr result = SendPortion(portion);
        // A null result counts as a failure too. The portions before it have already gone out and
        // are not taken back.
        if (!result || !result->IsSuccess()) {
            LoggerLog::Warn(kTag, "Send ReceiveMeasurementData failed.");
            return DayResult::SendFailed;
        }
    }
    LoggerLog::Debug(kTag, "Send data success.");
    return DayResult::Sent;
}

// The flag changes under the lock, so a thread in WaitForIdle cannot miss it between its test and
// its sleep.
void SummaryDataResendingManager::DeleteThread()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    idle_.notify_all();
}

bool SummaryDataResendingManager::IsRunning()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

// Gives false when the time runs out with the resend still under way. True means that the flag is
// down; the thread object may still be waiting to be joined.
bool SummaryDataResendingManager::WaitForIdle(long milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !running_; });
}

// The pointer is moved out under the lock but joined outside it: Run takes the same mutex in
// DeleteThread before it ends, so a join that held the lock would wait forever.
void SummaryDataResendingManager::JoinThread()
{
    std::unique_ptr<Poco::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread)
        thread->join();
}

// Blocks until the queue's worker has finished this request, so the resend has at most one portion
// queued at a time and other requests can go in between. It must not run on that worker.
SendRequestResultPtr SummaryDataResendingManager::SendPortion(const PVXMLElementList& records)
{
    return ServerSendManager::GetInstance()->SendReceiveMeasurementData(records).get();
}

} // namespace tarn

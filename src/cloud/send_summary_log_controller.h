#pragma once

#include "app/runtime/request.h"
#include "cloud/send_request_result.h"
#include "cloud/server_send_command_request.h"
#include "common/time_stamp.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
class ThreadPool;
class Timer;
} // namespace Poco

namespace tarn {

// Uploads the unsent rows of the measurement log as one "ReceiveLog" request
// at a time and marks them sent once the cloud has answered "SUCCESS". A send
// is asked for after every summary period and by a timer of its own every
// ten minutes; it happens when the cloud link is usable, the send interval
// has passed and no send is pending. The send runs as a job on the logger's
// job channel, which the application hands over with SetJobQueue.
//
// One send asks the measurement log store for its oldest unsent rows,
// whatever their time and file, in requests of at most GetBatchSize rows,
// each marked after its own success in the files they were read from, until
// the store has none left. The sender keeps no window or mark of its own: a
// row leaves the unsent set only when the cloud took it, so a replacement of
// a row sent already, or a row written during an upload, goes with a later
// request. The last send time, which paces the sends, moves only when every
// request of the send succeeded; the interval since it is judged on the
// monotonic clock, so a wall clock set back delays no upload by more than
// one interval.
//
// RequestSend runs on the summary timer's and this timer's threads, the send
// on the job worker. mutex_ guards the send times and the queue; busy is
// read without it.
class SendSummaryLogController
{
public:
    static const std::string kTag; // "SendSummaryLogController"
    static constexpr long kTimerIntervalMs = 600000;
    // A shorter wait between uploads for test runs, in milliseconds from 0
    // up to the setting's, and (from 1) the timer's shorter period; unset,
    // the setting and kTimerIntervalMs alone count.
    static const std::string kSendIntervalEnv; // "TARN_SUMMARY_SEND_INTERVAL_MS"
    // The most records of one "ReceiveLog" request, as a resend portion.
    static constexpr std::size_t kMaxRecordsPerRequest = 10000;
    // Puts a job on the logger's job channel, which takes over the reference.
    using JobQueue = std::function<void(Request::Ptr)>;

    // The send job: the wait after the request, then the send. Busy is
    // cleared on every path, also when the channel discards the job.
    class SendLogRequest : public Request
    {
    public:
        explicit SendLogRequest(SendSummaryLogController& controller);
        void Execute() override;
        void Cancel() override;

    protected:
        ~SendLogRequest() override;

    private:
        SendSummaryLogController& controller_;
    };

    // Last send time now.
    SendSummaryLogController();
    // Stops the timer. A job of this controller must not outlive it.
    virtual ~SendSummaryLogController();

    SendSummaryLogController(const SendSummaryLogController&) = delete;
    SendSummaryLogController& operator=(const SendSummaryLogController&) = delete;

    // Starts the ten-minute timer when none runs (a shorter period when
    // kSendIntervalEnv asks for one).
    void Start();
    // Stops the timer (waiting for a running callback) and discards it; a
    // queued job still runs.
    void Stop();
    // Queues a send job when the link is usable, none is pending and the
    // send is due.
    void RequestSend();
    void OnTimer(Poco::Timer& timer);
    // True when GetSendIntervalMs has passed since the last send, on the
    // monotonic clock.
    bool IsSendDue();
    // One send, on the job worker.
    void SendSummaryLog();
    // The last send as it would be at that wall-clock time.
    void SetLastSendTime(const TimeStamp& time);

    void SetJobQueue(JobQueue queue);
    bool IsBusy() const { return busy_.load(); }
    bool IsTimerRunning();
    TimeStamp GetLastSendTime();

    // The wait before a send: AfterSummaryCloudSendInterval seconds (0 to
    // 300, anything else 120).
    static int GetSendDelaySeconds();
    // The rows of one request: UnsentDataMaxCount when it lies between 1
    // and kMaxRecordsPerRequest, otherwise kMaxRecordsPerRequest.
    static std::size_t GetBatchSize();
    // The wait between uploads: SummaryCloudSendInterval minutes, or
    // kSendIntervalEnv when it is set to a shorter one.
    static std::int64_t GetSendIntervalMs();

    // Test seam: the timer's first delay and period (kTimerIntervalMs); 0 or
    // less puts the default back.
    static void SetTimerIntervalForTest(long milliseconds);

protected:
    // The wait of the send job.
    virtual void WaitBeforeSend(int seconds);
    // Queues the request on the cloud send pipeline and waits for its result.
    virtual SendRequestResultPtr Exchange(ServerSendCommandRequest::Ptr request);

private:
    // The interval kSendIntervalEnv asks for when it lies from 0 to limit,
    // otherwise -1 (with a Warn line when it is set and warn is true).
    static std::int64_t AskedIntervalMs(std::int64_t limit, bool warn);
    bool IsDueLocked() const;
    void ClearBusy();
    void Send();

    TimeStamp lastSendTime_;
    std::int64_t lastSendTick_; // monotonic microseconds of lastSendTime_
    std::atomic<bool> busy_{false};
    JobQueue queue_;
    std::mutex mutex_;

    // The timer is started and stopped under its own lock, so that Stop can
    // wait for a callback that takes mutex_.
    std::mutex timerMutex_;
    std::unique_ptr<Poco::ThreadPool> timerPool_;
    std::unique_ptr<Poco::Timer> timer_;
};

} // namespace tarn

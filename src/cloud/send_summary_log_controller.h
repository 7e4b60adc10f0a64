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
// One send takes the unsent rows from the older mark to now, oldest first,
// in requests of at most GetBatchSize rows, each marked after its own
// success, until none is left. The read also reaches back below the older
// mark as far as a row may still be rewritten (kRewriteReachMicros), so a
// replacement of a row sent already goes as well. The send window [last
// send time, now] and the older mark move only when every request of the
// send succeeded; the rows marked are exactly those sent, so a row written
// or replaced during an upload stays unsent and goes with a later request.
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
    // How far before now a stored row may still be rewritten with sent 0: a
    // counter item replaces its placeholder rows of up to a day before its
    // newest boundary when its next value comes, and that boundary lags the
    // clock by up to the longest period (an hour) and the rounding of a tick.
    static constexpr std::int64_t kRewriteReachMicros = (24LL * 60 + 60 + 1) * 60 * 1000000;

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

    // Last send time now, older mark at UTC midnight three days before.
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
    // True when GetSendIntervalMs has passed since the last send time.
    bool IsSendDue();
    // One send, on the job worker.
    void SendSummaryLog();
    void SetLastSendTime(const TimeStamp& time);
    void SetOlderMark(const TimeStamp& time);

    void SetJobQueue(JobQueue queue);
    bool IsBusy() const { return busy_.load(); }
    bool IsTimerRunning();
    TimeStamp GetLastSendTime();
    TimeStamp GetOlderMark();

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
    // Where the read of a send starts: the earliest of the last send time,
    // the older mark and kRewriteReachMicros before to.
    static TimeStamp ReadStart(const TimeStamp& from, const TimeStamp& older, const TimeStamp& to);
    bool IsDueLocked() const;
    void ClearBusy();
    void Send();

    TimeStamp lastSendTime_;
    TimeStamp olderMark_;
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

#pragma once

#include "cloud/document/pv_xml_element.h"
#include "cloud/send_request_result.h"
#include "common/time_stamp.h"
#include "database/status_log_data.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
class ThreadPool;
class Timer;
} // namespace Poco

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the status-log rows that never reached the cloud again, every ten
// minutes while logging runs: the unsent rows from the UTC midnight two days
// back to five minutes ago, the errors and status codes as "ReceiveError"
// requests, then the contact changes as "OutputContactChanged" requests.
//
// A pass reads at most kMaxRowsPerPass rows, oldest first, and sends them in
// requests of at most kMaxRecordsPerRequest records; after each accepted
// request exactly the rows it carried are marked sent, so a row written
// during the upload stays unsent, and the next pass goes on with what is
// left. Stop ends a running pass between two requests.
//
// Each tick also hands the unsent history rows to their senders.
//
// Passes run on the timer's thread, one at a time; Start and Stop are called
// by the thread that starts and stops logging.
class ErrorDataResendingManager
{
public:
    static const std::string kTag; // "ErrorDataResendingManager"
    static constexpr long kTimerIntervalMs = 600000;
    static constexpr std::size_t kMaxRowsPerPass = 5000;
    static constexpr std::size_t kMaxRecordsPerRequest = 1000;

    static ErrorDataResendingManager* GetInstance();
    // Stops the timer.
    virtual ~ErrorDataResendingManager();

    ErrorDataResendingManager(const ErrorDataResendingManager&) = delete;
    ErrorDataResendingManager& operator=(const ErrorDataResendingManager&) = delete;

    // Starts the resend timer (first pass one period after the start) when
    // none runs.
    void Start();
    // Ends a running pass after its current request, stops and releases the
    // timer when one runs.
    void Stop();
    // A timer tick: one pass when the cloud link is usable.
    void OnTimer(Poco::Timer& timer);
    // One resending pass, at now or at the given time.
    void SendUnsentErrorData();
    void SendUnsentErrorData(const TimeStamp& now);

    // At the stop: the rows the status log still holds (its file took
    // them not) go to the cloud within boundMs, after the sends queued on
    // the job channel have ended (they mark their own rows). Each accepted
    // request marks its rows sent.
    void SendHeldRows(long boundMs);

    // True while a timer exists.
    bool IsRunning();

    // Test seam: the timer's first delay and period (kTimerIntervalMs); 0 or
    // less puts the default back.
    static void SetTimerIntervalForTest(long milliseconds);

protected:
    // The system uses GetInstance; tests build their own objects.
    ErrorDataResendingManager();

    // One request through the cloud send pipeline; waits for its result.
    virtual SendRequestResultPtr SendErrorRecords(const PVXMLElementList& records);
    virtual SendRequestResultPtr SendContactChanges(const PVXMLElementList& records);
    // The same request queued; its future.
    virtual std::future<SendRequestResultPtr> QueueErrorRecords(const PVXMLElementList& records);
    virtual std::future<SendRequestResultPtr> QueueContactChanges(const PVXMLElementList& records);
    // After each pass: the unsent output-control and relay-trip history rows.
    virtual void SendUnsentHistories();

    // True once Stop has asked a running pass to end.
    bool IsStopRequested() const { return stopRequested_.load(); }

private:
    friend class SingletonHolder<ErrorDataResendingManager>;

    // The records of one kind with the rows they came from.
    struct Portion
    {
        PVXMLElementList records;
        StatusLogDataList rows;
    };

    // The rows as error records and contact changes, in their order.
    static void Split(const StatusLogDataList& rows, Portion& errors, Portion& contacts);
    // Sends the portions one request at a time; false when the pass must end
    // (a request failed, or Stop asked for it). With a deadline each result
    // is waited for only until then, and Stop does not end it.
    bool SendPortions(const Portion& all, bool contactChanges,
                      const std::chrono::steady_clock::time_point* deadline = nullptr);

    std::atomic<bool> stopRequested_{false};
    std::mutex timerMutex_;
    std::unique_ptr<Poco::ThreadPool> timerPool_;
    std::unique_ptr<Poco::Timer> timer_;
};

} // namespace tarn

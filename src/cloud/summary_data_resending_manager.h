#pragma once

#include "cloud/document/pv_xml_element.h"
#include "cloud/send_request_result.h"
#include "common/time_stamp.h"

#include <Poco/RunnableAdapter.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
class Thread;
}

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the stored measurements of a period again, whether or not they were
// sent before, as "ReceiveMeasurementData" requests of at most 10000
// records, day by day on a thread of its own; one resend at a time. The sent
// flags of the rows stay as they are.
//
// Only days that have a day file are read, and none is made, so a long
// period costs one folder listing. The thread is joined by the next Start
// and by the destructor, never by itself.
class SummaryDataResendingManager
{
public:
    static const std::string kTag; // "SummaryDataResendingManager"
    static constexpr std::size_t kPortionSize = 10000;

    static SummaryDataResendingManager* GetInstance();
    virtual ~SummaryDataResendingManager();

    SummaryDataResendingManager(const SummaryDataResendingManager&) = delete;
    SummaryDataResendingManager& operator=(const SummaryDataResendingManager&) = delete;

    // False at once while a resend runs (or when the thread cannot start);
    // otherwise starts the resend of [from, to], only the rows of commonId
    // when it is not empty, and returns true. One step towards concurrent
    // callers.
    bool Start(const TimeStampPtr& from, const TimeStampPtr& to, const std::string& commonId);
    // The resend, on its own thread.
    void Run();
    // Marks the manager idle, so that the next Start is accepted; the
    // thread object is released by that Start.
    void DeleteThread();

    bool IsRunning();
    // Waits at most milliseconds for the resend to end; true when none runs.
    bool WaitForIdle(long milliseconds);

protected:
    // The system uses GetInstance; tests build their own objects.
    SummaryDataResendingManager();
    // Sends one portion and waits for its result.
    virtual SendRequestResultPtr SendPortion(const PVXMLElementList& records);

private:
    friend class SingletonHolder<SummaryDataResendingManager>;

    enum class DayResult {
        Sent,
        // The day's file could not be read: the day is skipped.
        ReadFailed,
        // The cloud did not take a portion: the resend ends.
        SendFailed,
    };
    DayResult SendDay(const TimeStamp& start, const TimeStamp& end, const std::string& commonId);
    void JoinThread();

    std::mutex mutex_;
    std::condition_variable idle_;
    bool running_ = false;
    std::unique_ptr<Poco::Thread> thread_;
    Poco::RunnableAdapter<SummaryDataResendingManager> runnable_;
    TimeStampPtr from_;
    TimeStampPtr to_;
    std::string commonId_;
};

} // namespace tarn

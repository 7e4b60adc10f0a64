#pragma once

#include "acquisition/summary_channel.h"
#include "common/time_stamp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco {
class ThreadPool;
class Timer;
} // namespace Poco

namespace tarn {

template <typename T>
class SingletonHolder;

// The periodic summaries: a timer aligned to the UTC period boundaries
// closes the period of every registered channel, has the measurement store
// write its cache when due, asks the summary-log sender to send and has
// every device write its error rates. Started and stopped with logging.
//
// Each summary carries the label of its boundary. A tick is labelled with
// the boundary at or before its time rounded to the minute. A label that is
// not later than the last summary's, by at most HoldBoundMinutes, is not
// summarised again: its values stay for the next period (a run of such
// ticks, as after the clock was set back a little, is logged when it begins
// and when summaries resume; a stop in it writes them in the period after
// the last summary, where the counters store what they count while held).
// A start takes the newest period the store holds as the last summary. A
// label further back starts the summaries again at the
// new clock, as a start does, with one Warn line: a clock set back far would
// otherwise hold them for as long.
//
// The monotonic clock says how much time passed between two ticks. Where the
// wall clock moved further than it, by kStepSeconds and more, the clock was
// set ahead: the boundaries since the last summary get no row at all (they
// may lie in the jump), the summaries go on at the new clock, and one Warn
// line names those periods. After a step either way the tick's own period
// has its row, under the label the wall clock gives it. Boundaries the
// monotonic clock did pass without a tick (a late tick) are named and handed
// to the counter items, so no counter increase is lost.
class SummaryManager
{
public:
    static const std::string kTag; // "SummaryManager"
    static constexpr int kDefaultPeriod = 5;
    // A clock set back holds the summaries while it is behind the last one by
    // at most this many periods, and at least this many minutes.
    static constexpr int kHoldPeriods = 3;
    static constexpr int kHoldMinutes = 15;
    // A wall clock that moved this much further than the monotonic clock
    // from one tick to the next was set ahead.
    static constexpr int kStepSeconds = 30;

    // Writes every device's error rates for the period that ends at the
    // time; the logging manager installs it.
    using ErrorRateWriter = std::function<void(const TimeStampPtr& time)>;

    static SummaryManager* GetInstance();
    virtual ~SummaryManager();

    SummaryManager(const SummaryManager&) = delete;
    SummaryManager& operator=(const SummaryManager&) = delete;

    // Stores the period in minutes (below 1: 5, with an Error line) and
    // starts the timer when none runs; otherwise the new period takes
    // effect at the next tick.
    void StartSummary(int periodMinutes);
    // Stops the timer (waiting for a running tick), runs the final summary
    // labelled with the boundary that ends the current period when channels
    // are registered, and drops the channels.
    void StopSummary();
    // Appends the channel; an empty pointer is ignored.
    void AddSummaryChannel(const std::shared_ptr<SummaryChannel>& channel);

    // The period in minutes; 5 before the first StartSummary.
    int GetPeriod() const;

    // Milliseconds from now to the next boundary of the period; a time on a
    // boundary gives a whole period.
    long NextSummaryDelay(int periodMinutes);
    static long NextSummaryDelay(int periodMinutes, const TimeStamp& now);
    // The boundary at or before the time rounded to the minute.
    static TimeStampPtr TickLabel(int periodMinutes, const TimeStamp& time);
    // The first boundary strictly after the time.
    static TimeStampPtr NextBoundary(int periodMinutes, const TimeStamp& time);
    // How far behind the last summary a label may be and still be held.
    static int HoldBoundMinutes(int periodMinutes);

    // The timer callback: summarises the tick's boundary and re-arms the
    // timer for the next boundary after it (a tick that came early waits for
    // the boundary after the one it summarised).
    void OnTimer(Poco::Timer& timer);
    // One summary labelled with the time; final flushes the store's cache.
    void DoSummary(const TimeStampPtr& time, bool final);

    void SetErrorRateWriter(ErrorRateWriter writer);

protected:
    // The system uses GetInstance; tests build their own managers.
    SummaryManager();

private:
    friend class SingletonHolder<SummaryManager>;

    // The boundaries after the last tick and before the label, at most a
    // day's worth (the older ones are only named); summaryMutex_ held.
    TimeStampList MissedBoundaries(const TimeStamp& label, int periodMinutes);
    // The boundaries after the last summary and before the label, left
    // without a row by a clock set ahead by stepMicros: one Warn line;
    // summaryMutex_ held.
    void WarnSetAhead(const TimeStamp& label, int periodMinutes, std::int64_t stepMicros);
    // At a start: the last summary is the newest period the store holds
    // (when it is not far ahead of now); when that is the period now lies
    // in, a stop's summary labelled it, and it is summarised again at its
    // end. summaryMutex_ held.
    void ResumeAfterStored(const TimeStamp& now, int periodMinutes);
    // How far the wall clock moved beyond the monotonic clock since the last
    // reading, and the reading kept; summaryMutex_ held.
    std::int64_t StepSinceLastReading();
    static TimeStampPtr Now();
    std::vector<std::shared_ptr<SummaryChannel>> CopyChannels();
    void WriteErrorRate(const TimeStampPtr& time);

    std::atomic<int> period_{kDefaultPeriod};

    // Start and stop; a tick never takes it, so stopping may wait for one.
    std::mutex lifecycleMutex_;
    // A tick re-arms the timer; a re-arm after Stop began would undo the stop
    // and leave it waiting for ever, so the two take this lock.
    std::mutex rearmMutex_;
    bool stopping_ = false;
    std::unique_ptr<Poco::ThreadPool> timerPool_;
    std::unique_ptr<Poco::Timer> timer_;

    std::mutex channelsMutex_;
    std::vector<std::shared_ptr<SummaryChannel>> channels_;

    // One summary at a time; taken before any device, data or store lock.
    std::mutex summaryMutex_;
    TimeStampPtr lastSummary_; // kept across stop and start
    TimeStampPtr lastTick_;    // reset at each start
    int heldTicks_ = 0;        // ticks held since the last summary
    // The clocks at the last tick or start; none while stopped.
    bool haveReading_ = false;
    TimeStamp lastWall_;
    std::int64_t lastMonotonic_ = 0;

    std::mutex writerMutex_;
    ErrorRateWriter errorRateWriter_;
};

} // namespace tarn

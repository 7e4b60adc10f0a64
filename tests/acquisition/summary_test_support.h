#pragma once

// Times of a test day and a summary manager on a clock the test sets, for
// the tests of the summary values, the summary timer and the summary tree.

#include "acquisition/summary_manager.h"
#include "common/steady_wall_clock.h"
#include "common/time_stamp.h"

#include <Poco/Timer.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// A time on that day of January 2024, UTC, from "HH:MM", "HH:MM:SS" or
// "HH:MM:SS.mmm".
inline TimeStampPtr Utc(const std::string& clock, int day = 5)
{
    const std::string seconds = clock.size() == 5 ? clock + ":00" : clock.substr(0, 8);
    const int millis = clock.size() > 9 ? std::atoi(clock.substr(9).c_str()) : 0;
    const std::string date = "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    const TimeStampPtr base = TimeStamp::ParseDateTimeString(date + " " + seconds);
    return std::make_shared<TimeStamp>(base->GetTimestamp() + static_cast<Poco::Timestamp::TimeDiff>(millis) * 1000);
}

// A summary manager of its own on the test's clock; it records the labels
// of the summaries it runs through the error-rate hook. The clock is the
// process's wall and monotonic clock while the manager lives, so the counter
// items place their samples on it too. Set forward, the monotonic clock goes
// with the wall clock, as time passing does; set back, it stands; a step
// moves the wall clock alone.
class ClockedSummaryManager : public SummaryManager
{
public:
    ClockedSummaryManager()
    {
        SetErrorRateWriter([this](const TimeStampPtr& time) {
            std::lock_guard<std::mutex> lock(mutex_);
            summarised_.push_back(time->ToDateTimeString());
        });
        SteadyWallClock::SetSource([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++nowCalls_;
            SteadyWallClock::Reading reading;
            reading.wall = *now_;
            reading.monotonicMicros = monotonic_;
            return reading;
        });
    }
    // Stops on the test's clock, before the base destructor would.
    ~ClockedSummaryManager() override
    {
        StopSummary();
        SteadyWallClock::SetSource(nullptr);
    }

    void SetNow(const TimeStampPtr& now)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (*now - *now_ > 0)
            monotonic_ += *now - *now_;
        now_ = now;
    }
    // The wall clock set to now; the monotonic clock moved by passedMicros.
    void StepTo(const TimeStampPtr& now, std::int64_t passedMicros)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        monotonic_ += passedMicros;
        now_ = now;
    }
    // Both clocks as given.
    void SetClock(const TimeStampPtr& now, std::int64_t monotonicMicros)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        monotonic_ = monotonicMicros;
        now_ = now;
    }
    // One timer tick at the clocks as they stand.
    void Tick() { OnTimer(timer_); }
    std::vector<std::string> Summarised()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return summarised_;
    }
    // How often the clock was read.
    int NowCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return nowCalls_;
    }
    // One timer tick at that time.
    void TickAt(const TimeStampPtr& now)
    {
        SetNow(now);
        OnTimer(timer_);
    }
    // One timer tick after the wall clock stepped to now while passedMicros
    // passed.
    void TickAfterStep(const TimeStampPtr& now, std::int64_t passedMicros)
    {
        StepTo(now, passedMicros);
        OnTimer(timer_);
    }
    void StopAt(const TimeStampPtr& now)
    {
        SetNow(now);
        StopSummary();
    }

private:
    mutable std::mutex mutex_;
    TimeStampPtr now_ = Utc("10:00");
    std::int64_t monotonic_ = 1000000000;
    int nowCalls_ = 0;
    std::vector<std::string> summarised_;
    // Never started: re-arming it does nothing.
    Poco::Timer timer_;
};

} // namespace test
} // namespace tarn

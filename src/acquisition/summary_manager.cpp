#include "acquisition/summary_manager.h"

#include "app/runtime/singleton.h"
#include "cloud/server_send_manager.h"
#include "common/allocator_bounds.h"
#include "common/steady_wall_clock.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

#include <Poco/DateTime.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <utility>

namespace tarn {

const std::string SummaryManager::kTag = "SummaryManager";

namespace {

constexpr std::int64_t kMicrosPerMinute = 60LL * 1000 * 1000;
constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kMinutesPerDay = 24 * kMinutesPerHour;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

std::int64_t MinutesOf(const TimeStamp& time)
{
    return FloorDiv(time.GetTimestamp().epochMicroseconds(), kMicrosPerMinute);
}

// Boundaries are counted from the full hour, as the delay to the next one is.
std::int64_t BoundaryAtOrBefore(int periodMinutes, std::int64_t minutes)
{
    const std::int64_t minuteOfHour = minutes - FloorDiv(minutes, kMinutesPerHour) * kMinutesPerHour;
    return minutes - minuteOfHour % periodMinutes;
}

TimeStampPtr AtMinutes(std::int64_t minutes)
{
    return std::make_shared<TimeStamp>(Poco::Timestamp(minutes * kMicrosPerMinute));
}

std::string Text(const TimeStampPtr& time)
{
    return time ? time->ToDateTimeString() : std::string();
}

// Boundaries a period apart from first up to before end.
std::int64_t CountBefore(std::int64_t first, std::int64_t end, int periodMinutes)
{
    return (end - first + periodMinutes - 1) / periodMinutes;
}

// "<one> [first]" for a single boundary, "<many> [first] to [last] count [n]"
// for more.
void WarnSpan(const std::string& one, const std::string& many, std::int64_t first, std::int64_t last,
              std::int64_t count)
{
    if (count == 1) {
        LoggerLog::Warn(SummaryManager::kTag, one + " [" + AtMinutes(first)->ToDateTimeString() + "]");
        return;
    }
    LoggerLog::Warn(SummaryManager::kTag, many + " [" + AtMinutes(first)->ToDateTimeString() + "] to [" +
                                              AtMinutes(last)->ToDateTimeString() + "] count [" +
                                              std::to_string(count) + "]");
}

} // namespace

SummaryManager* SummaryManager::GetInstance()
{
    return SingletonHolder<SummaryManager>::Get();
}

// The timer has a thread of its own: one of the library's default pool
// would hold up the process exit while that pool is torn down.
SummaryManager::SummaryManager() : timerPool_(std::make_unique<Poco::ThreadPool>(1, 1)) {}

SummaryManager::~SummaryManager()
{
    StopSummary();
    std::lock_guard<std::mutex> lock(channelsMutex_);
    channels_.clear();
}

TimeStampPtr SummaryManager::Now()
{
    return std::make_shared<TimeStamp>(SteadyWallClock::Now().wall);
}

std::int64_t SummaryManager::StepSinceLastReading()
{
    const SteadyWallClock::Reading now = SteadyWallClock::Now();
    std::int64_t step = 0;
    if (haveReading_)
        step = (now.wall - lastWall_) - (now.monotonicMicros - lastMonotonic_);
    haveReading_ = true;
    lastWall_ = now.wall;
    lastMonotonic_ = now.monotonicMicros;
    return step;
}

void SummaryManager::StartSummary(int periodMinutes)
{
    if (periodMinutes < 1) {
        LoggerLog::Error(kTag, "StartSummary invalid period [" + std::to_string(periodMinutes) + "] use [" +
                                   std::to_string(kDefaultPeriod) + "]");
        periodMinutes = kDefaultPeriod;
    }
    period_.store(periodMinutes);
    LoggerLog::Debug(kTag, "StartSummary [" + std::to_string(periodMinutes) + "]");

    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    if (timer_)
        return;
    const TimeStampPtr now = Now();
    {
        std::lock_guard<std::mutex> lock(summaryMutex_);
        lastTick_ = TickLabel(periodMinutes, *now);
        StepSinceLastReading();
        ResumeAfterStored(*now, periodMinutes);
    }
    const long delay = NextSummaryDelay(periodMinutes, *now);
    {
        std::lock_guard<std::mutex> rearm(rearmMutex_);
        stopping_ = false;
    }
    timer_ = std::make_unique<Poco::Timer>(delay, static_cast<long>(periodMinutes) * 60000);
    timer_->start(Poco::TimerCallback<SummaryManager>(*this, &SummaryManager::OnTimer), Poco::Thread::PRIO_NORMAL,
                  *timerPool_);
}

void SummaryManager::ResumeAfterStored(const TimeStamp& now, int periodMinutes)
{
    SummaryDatabase* store = SummaryDatabase::GetInstance();
    // What the store holds, not what this process remembers, is the last
    // summary; rows far ahead of the clock would only start a hold that is
    // given up at the first tick.
    const TimeStampPtr stored = store->GetNewestRowTime();
    const std::int64_t bound = static_cast<std::int64_t>(HoldBoundMinutes(periodMinutes)) * kMicrosPerMinute;
    if (stored && *stored - now <= bound && (!lastSummary_ || *stored - *lastSummary_ > 0))
        lastSummary_ = stored;
    const TimeStampPtr current = NextBoundary(periodMinutes, now);
    if (lastSummary_ && *lastSummary_ - *current == 0) {
        // Started again inside the period a stop's summary labelled: that
        // period's rows are written again at its end.
        lastSummary_ = AtMinutes(MinutesOf(*current) - periodMinutes);
        store->AllowRewrite(*current);
    }
}

void SummaryManager::StopSummary()
{
    LoggerLog::Debug(kTag, "StopSummary");
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    if (timer_) {
        {
            std::lock_guard<std::mutex> rearm(rearmMutex_);
            stopping_ = true;
        }
        timer_->stop();
        timer_.reset();
    }
    if (!CopyChannels().empty()) {
        LoggerLog::Info(kTag, "Stop summary.");
        DoSummary(NextBoundary(GetPeriod(), *Now()), true);
        std::lock_guard<std::mutex> lock(channelsMutex_);
        channels_.clear();
    }
    // Boundaries while logging is stopped are not missed ones.
    std::lock_guard<std::mutex> lock(summaryMutex_);
    lastTick_.reset();
    haveReading_ = false;
}

void SummaryManager::AddSummaryChannel(const std::shared_ptr<SummaryChannel>& channel)
{
    if (!channel)
        return;
    std::lock_guard<std::mutex> lock(channelsMutex_);
    channels_.push_back(channel);
}

std::vector<std::shared_ptr<SummaryChannel>> SummaryManager::CopyChannels()
{
    std::lock_guard<std::mutex> lock(channelsMutex_);
    return channels_;
}

int SummaryManager::GetPeriod() const
{
    return period_.load();
}

long SummaryManager::NextSummaryDelay(int periodMinutes)
{
    return NextSummaryDelay(periodMinutes, *Now());
}

long SummaryManager::NextSummaryDelay(int periodMinutes, const TimeStamp& now)
{
    const Poco::DateTime utc(now.GetTimestamp());
    const long period = std::max(periodMinutes, 1);
    return 60000L * (period - utc.minute() % period) - 1000L * utc.second() - utc.millisecond();
}

TimeStampPtr SummaryManager::TickLabel(int periodMinutes, const TimeStamp& time)
{
    const TimeStampPtr rounded = TimeStamp::RoundToMinute(time);
    return AtMinutes(BoundaryAtOrBefore(std::max(periodMinutes, 1), MinutesOf(*rounded)));
}

TimeStampPtr SummaryManager::NextBoundary(int periodMinutes, const TimeStamp& time)
{
    const int period = std::max(periodMinutes, 1);
    return AtMinutes(BoundaryAtOrBefore(period, MinutesOf(time)) + period);
}

int SummaryManager::HoldBoundMinutes(int periodMinutes)
{
    return std::max(kHoldPeriods * std::max(periodMinutes, 1), kHoldMinutes);
}

void SummaryManager::OnTimer(Poco::Timer& timer)
{
    const TimeStampPtr label = TickLabel(GetPeriod(), *Now());
    DoSummary(label, false);
    // Free pages also go back after a logging restart and a large request,
    // but a box that only polls has neither: what its threads freed since
    // the last period (store sessions, their page caches) would stay
    // resident as holes in the arenas.
    AllocatorBounds::GiveBack();
    const TimeStampPtr now = Now();
    TimeStampPtr next = NextBoundary(GetPeriod(), *now);
    // Early, the tick summarised the boundary still ahead of it: the next
    // tick is for the boundary after that one.
    if (!(*next - *label > 0))
        next = NextBoundary(GetPeriod(), *label);
    const long delay = static_cast<long>((*next - *now) / 1000);
    std::lock_guard<std::mutex> rearm(rearmMutex_);
    if (delay != 0 && !stopping_) {
        // From now, so the ticks re-align to the boundaries and do not drift.
        timer.restart(delay);
        LoggerLog::Debug(kTag, "Set next time [" + std::to_string(delay) + "]");
    }
}

TimeStampList SummaryManager::MissedBoundaries(const TimeStamp& label, int periodMinutes)
{
    TimeStampList missed;
    TimeStampPtr after = lastTick_;
    if (lastSummary_ && (!after || *lastSummary_ - *after > 0))
        after = lastSummary_;
    if (!after)
        return missed;
    const std::int64_t labelMinutes = MinutesOf(label);
    const std::int64_t first = BoundaryAtOrBefore(periodMinutes, MinutesOf(*after)) + periodMinutes;
    if (first >= labelMinutes)
        return missed;
    // A counter keeps a day of boundaries at most; older ones are named only.
    std::int64_t oldestKept = labelMinutes;
    for (std::int64_t minutes = labelMinutes - periodMinutes;
         minutes >= first && labelMinutes - minutes < kMinutesPerDay; minutes -= periodMinutes) {
        missed.push_back(AtMinutes(minutes));
        oldestKept = minutes;
    }
    std::reverse(missed.begin(), missed.end());
    WarnSpan("Summary boundary missed", "Summary boundaries missed", first, labelMinutes - periodMinutes,
             CountBefore(first, labelMinutes, periodMinutes));
    // The boundaries beyond the day get no row at all, not even a placeholder.
    if (first < oldestKept)
        WarnSpan("Summary boundary more than a day back gets no row",
                 "Summary boundaries more than a day back get no row", first, oldestKept - periodMinutes,
                 CountBefore(first, oldestKept, periodMinutes));
    return missed;
}

void SummaryManager::WarnSetAhead(const TimeStamp& label, int periodMinutes, std::int64_t stepMicros)
{
    std::string line = "Clock set ahead [" + std::to_string(stepMicros / 1000000) +
                       "] seconds, summaries go on at the new clock.";
    TimeStampPtr after = lastTick_;
    if (lastSummary_ && (!after || *lastSummary_ - *after > 0))
        after = lastSummary_;
    const std::int64_t labelMinutes = MinutesOf(label);
    const std::int64_t first =
        after ? BoundaryAtOrBefore(periodMinutes, MinutesOf(*after)) + periodMinutes : labelMinutes;
    const std::int64_t count = first < labelMinutes ? CountBefore(first, labelMinutes, periodMinutes) : 0;
    const std::int64_t last = labelMinutes - periodMinutes;
    if (count == 1)
        line += " No row for the period [" + AtMinutes(first)->ToDateTimeString() + "]";
    else if (count > 1)
        line += " No row for the periods [" + AtMinutes(first)->ToDateTimeString() + "] to [" +
                AtMinutes(last)->ToDateTimeString() + "] count [" + std::to_string(count) + "]";
    LoggerLog::Warn(kTag, line);
}

void SummaryManager::DoSummary(const TimeStampPtr& time, bool final)
{
    if (!time)
        return;
    std::lock_guard<std::mutex> lock(summaryMutex_);
    const int period = GetPeriod();
    const std::int64_t step = StepSinceLastReading();
    TimeStampPtr label = time;
    if (lastSummary_ && !(*time - *lastSummary_ > 0)) {
        const int bound = HoldBoundMinutes(period);
        if (*lastSummary_ - *time > static_cast<std::int64_t>(bound) * kMicrosPerMinute) {
            // Held, the summaries would wait for as long as the step back.
            LoggerLog::Warn(kTag, "Summary [" + Text(time) + "] more than [" + std::to_string(bound) +
                                      "] minutes before the last summary [" + Text(lastSummary_) +
                                      "], summaries start again at the new clock.");
            heldTicks_ = 0;
            lastSummary_.reset();
            lastTick_.reset();
        } else if (final) {
            // The held values go in the period after the last summary: an
            // earlier label would replace a stored row with a part of it.
            label = NextBoundary(period, *lastSummary_);
        } else {
            // A clock set back a little holds every tick until it catches
            // up: one line when the hold begins, one when it ends.
            if (heldTicks_++ == 0)
                LoggerLog::Warn(kTag, "Summary [" + Text(time) + "] not later than the last summary [" +
                                          Text(lastSummary_) + "], its values stay for the next period.");
            lastTick_ = time;
            // A counter stores what it counts while held, in the row of the
            // period after the last summary: a stop or a power cut in the
            // hold keeps it.
            const TimeStampPtr next = NextBoundary(period, *lastSummary_);
            const TimeStampPtr now = std::make_shared<TimeStamp>(lastWall_);
            for (const auto& channel : CopyChannels())
                channel->HoldSummary(next, now);
            return;
        }
    }
    // The period the monotonic clock ran through since the last tick gets
    // its row under the label the wall clock gives it now, whatever the
    // wall clock did in it.
    TimeStampList missed;
    const std::int64_t stepBound = static_cast<std::int64_t>(kStepSeconds) * 1000000;
    // After a step the label's own time says nothing of where the period
    // ended on the monotonic clock: it ended at this tick.
    TimeStampPtr placedAt;
    if (std::llabs(step) >= stepBound && !final)
        placedAt = std::make_shared<TimeStamp>(lastWall_);
    if (step >= stepBound) {
        WarnSetAhead(*label, period, step);
    } else {
        missed = MissedBoundaries(*label, period);
    }
    if (heldTicks_ > 0) {
        LoggerLog::Info(kTag, "Summaries resume [" + Text(label) + "] after the last summary [" +
                                  Text(lastSummary_) + "], [" + std::to_string(heldTicks_) + "] periods held.");
        heldTicks_ = 0;
    }
    lastTick_ = label;
    lastSummary_ = label;

    SummaryDatabase* store = SummaryDatabase::GetInstance();
    LoggerLog::Info(kTag, "Start Summary [" + Text(label) + "]");
    store->StartSummary(*label);
    for (const auto& channel : CopyChannels())
        channel->DoSummary(label, missed, placedAt);
    store->EndSummary(*label, final);
    ServerSendManager::GetInstance()->RequestSummaryLogSend();
    WriteErrorRate(label);
    LoggerLog::Info(kTag, "End Summary");
}

void SummaryManager::SetErrorRateWriter(ErrorRateWriter writer)
{
    std::lock_guard<std::mutex> lock(writerMutex_);
    errorRateWriter_ = std::move(writer);
}

void SummaryManager::WriteErrorRate(const TimeStampPtr& time)
{
    ErrorRateWriter writer;
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        writer = errorRateWriter_;
    }
    if (writer)
        writer(time);
}

} // namespace tarn

#include "acquisition/summary_channel.h"
#include "acquisition/summary_device.h"
#include "acquisition/summary_manager.h"

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/database_test_support.h"
#include "database/summary_database.h"
#include "summary_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Random histories of the summaries and their timer beside a plain model: a
// counter rising, silent, reset to a lower value and wrapping at 16 or 32
// bits, an average item beside it; the wall clock stepped forward and back
// from seconds to 200 days, some steps landing a tick exactly on or just
// after its boundary; logging stopped and started, and the logger restarted
// over the store it persisted, some of them while ticks are held.

namespace tarn {
namespace test {
namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 24 * 60 * kMinute;
constexpr int kPeriod = 5;
constexpr std::int64_t kPeriodMicros = kPeriod * kMinute;
constexpr std::int64_t kPoll = 30 * kSecond;
const std::string kCounter = "114202";
const std::string kAverage = "111202";

struct StoredRow
{
    double value;
    int fs;
};

// "time|valueId" to the row, over the measurement day files of the days
// from first to last ("YYYYMMDD").
std::map<std::string, StoredRow> Snapshot(const std::string& physicalId, const std::string& first,
                                          const std::string& last)
{
    std::map<std::string, StoredRow> rows;
    const std::string folder = FileUtil::GetInstance()->GetSummaryDirectory();
    for (const std::string& name : FileUtil::ListDirectory(folder)) {
        if (name.size() != std::string("measurement_log_20240105.db").size() ||
            name.compare(0, 16, "measurement_log_") != 0 || name.substr(16, 8) < first || name.substr(16, 8) > last)
            continue;
        const std::string text = Sqlite(folder + "/" + name, "SELECT time, valueId, value, fs FROM measurement_log "
                                                             "WHERE physicalId = '" +
                                                                 physicalId + "';");
        for (const std::string& line : StringUtil::Split(text, '\n')) {
            const std::vector<std::string> fields = StringUtil::Split(line, '|');
            if (fields.size() == 4)
                rows[fields[0] + "|" + fields[1]] = {std::atof(fields[2].c_str()), std::atoi(fields[3].c_str())};
        }
    }
    return rows;
}

class History
{
public:
    History(std::uint32_t seed, std::string key, std::int64_t base)
        : random_(seed), key_(std::move(key)), base_(base)
    {
    }

    void Run()
    {
        bits_ = Pick(0, 1) == 0 ? 16 : 32;
        range_ = std::ldexp(1.0, bits_);
        maxRise_ = bits_ == 16 ? 200 : 600;
        // Some start near the register's top, to wrap soon.
        raw_ = Pick(0, 2) == 0 ? range_ - static_cast<double>(Pick(100, 5000)) : static_cast<double>(Pick(0, 100000));
        if (raw_ >= range_)
            raw_ = 0;
        const std::int64_t end = Pick(3, 8) * 60 * kMinute;
        Start(false);
        nextPoll_ = kSecond + Pick(0, 20) * kSecond;
        while (mono_ < end) {
            const std::int64_t next = std::min(nextPoll_, running_ ? nextTick_ : nextPoll_);
            mono_ = std::max(mono_, next);
            if (running_ && nextTick_ <= nextPoll_) {
                Tick();
                Afterwards();
                continue;
            }
            Poll();
            nextPoll_ = mono_ + kPoll + Pick(-2, 2) * kSecond;
            Between();
        }
        Stop();
        Check();
    }

    std::string Trace() const { return trace_.str(); }

private:
    std::int64_t Pick(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    TimeStampPtr Wall() const { return std::make_shared<TimeStamp>(Poco::Timestamp(base_ + mono_ + offset_)); }
    std::string Label(const TimeStamp& time) const { return time.ToDateTimeString(); }
    // The day that many days from the history's start, as a day file names it.
    std::string Days(std::int64_t days) const
    {
        return TimeStamp(Poco::Timestamp(base_ + days * kDay)).Format("%Y%m%d");
    }
    void SetClock() { manager_->SetClock(Wall(), mono_ + 1000000000LL); }

    void Start(bool restart)
    {
        if (!manager_ || restart) {
            manager_.reset();
            manager_ = std::make_unique<ClockedSummaryManager>();
        }
        SetClock();
        channel_ = std::make_shared<SummaryChannel>(9);
        device_ = std::make_shared<SummaryDevice>(key_);
        channel_->AddSummaryDevice(device_);
        manager_->AddSummaryChannel(channel_);
        manager_->StartSummary(kPeriod);
        running_ = true;
        havePoll_ = false;
        pollsInPeriod_ = 0;
        firstUnclosed_ = ticks_.size();
        runMaxRise_ = 0;
        nextTick_ = mono_ + SummaryManager::NextSummaryDelay(kPeriod, *Wall()) * 1000;
        // What the store holds is what the history gave, as far as a start
        // looks ahead (a counter's row of the period after a hold included).
        const std::string ahead = Label(*TimeStamp::AddMinutes(*Wall(), SummaryManager::HoldBoundMinutes(kPeriod)));
        for (const auto& entry : Snapshot(key_, Days(-2000), Days(2000))) {
            const std::string time = entry.first.substr(0, 19);
            if (time <= ahead && time > maxLabel_)
                maxLabel_ = time;
        }
        const std::string current = Label(*SummaryManager::NextBoundary(kPeriod, *Wall()));
        // The store's newest period is the one the start lies in.
        reopened_ = current == lastFinal_ && lastFinal_ == maxLabel_ ? current : std::string();
        trace_ << "start, the stop's summary " << lastFinal_ << "\n";
        trace_ << "start" << (restart ? " (restart)" : "") << " at " << Label(*Wall()) << "\n";
    }

    void Stop()
    {
        SetClock();
        manager_->StopSummary();
        running_ = false;
        // The label the stop's summary took (after the last one, in a hold).
        lastFinal_ = manager_->Summarised().empty() ? std::string() : manager_->Summarised().back();
        finals_.insert(lastFinal_);
        maxLabel_ = std::max(maxLabel_, lastFinal_);
        lossBound_ += runMaxRise_ * (static_cast<double>(kPeriodMicros + 2 * kPoll) / kPoll) + 1;
        trace_ << "stop at " << Label(*Wall()) << "\n";
        CompareWith(Snapshot(key_, Days(-2000), Days(2000)));
    }

    void Tick()
    {
        SetClock();
        const TimeStampPtr now = Wall();
        const std::string label = Label(*SummaryManager::TickLabel(kPeriod, *now));
        manager_->Tick();
        // Fresh: later than every label the history gave before; or the
        // period a stop labelled, logging started again inside it.
        const bool fresh = label > maxLabel_ || label == reopened_;
        reopened_.clear();
        maxLabel_ = std::max(maxLabel_, label);
        ticks_.push_back({label, fresh, havePoll_, false, pollsInPeriod_ > 0, mono_});
        pollsInPeriod_ = 0;
        TimeStampPtr next = SummaryManager::NextBoundary(kPeriod, *now);
        if (!(*next - *SummaryManager::TickLabel(kPeriod, *now) > 0))
            next = TimeStamp::AddMinutes(*next, kPeriod);
        nextTick_ = mono_ + (*next - *now);
        trace_ << "tick " << label << (fresh ? " fresh" : "") << "\n";
    }

    void Poll()
    {
        // The device counts whether it is read or not.
        const double rise = static_cast<double>(Pick(0, maxRise_));
        const double before = raw_;
        raw_ += rise;
        bool reset = false;
        if (running_ && silentUntil_ <= mono_ && Pick(0, 150) == 0 && before > 1) {
            // A meter replaced or reset: any lower value, never one that
            // reads as a wrap.
            const double low = before >= range_ * 7 / 8 ? range_ / 8 : 0;
            raw_ = low + std::floor(static_cast<double>(Pick(0, 1000)) / 1000 * (before - low - 1));
            reset = true;
        }
        if (raw_ >= range_)
            raw_ -= range_;
        pendingRise_ += reset ? 0 : rise;
        if (!running_ || silentUntil_ > mono_)
            return;
        SetClock();
        device_->AddSummaryData(Wall(), "01", kCounter, 0, "Wh", nullptr, 9, raw_, bits_);
        device_->AddSummaryData(Wall(), "01", kAverage, 0, "W", nullptr, 9, 100 + static_cast<double>(Pick(0, 50)));
        // What the logger can count: the rises between two of its readings.
        if (havePoll_)
            counted_ += pendingRise_;
        runMaxRise_ = std::max(runMaxRise_, static_cast<double>(maxRise_));
        pendingRise_ = 0;
        havePoll_ = true;
        ++pollsInPeriod_;
        // A tick a little early places its boundary on its label, up to
        // half a minute on.
        while (firstUnclosed_ < ticks_.size() && ticks_[firstUnclosed_].mono + kPoll <= mono_)
            ticks_[firstUnclosed_++].closed = true;
    }

    // A step of the wall clock just after a tick, some of them landing the
    // next tick exactly on or just after a boundary.
    void Afterwards()
    {
        if (Pick(0, 9) != 0)
            return;
        std::int64_t by = 0;
        switch (Pick(0, 4)) {
        case 0:
            by = Pick(1, 59) * kSecond;
            break;
        case 1:
            by = Pick(1, 40) * kMinute + Pick(0, 59) * kSecond;
            break;
        case 2:
            by = Pick(1, 50) * 60 * kMinute + Pick(0, 59) * kMinute;
            break;
        case 3:
            by = 200 * kDay;
            break;
        default: {
            // The next tick lands on a boundary or half a second after it.
            const std::int64_t wallAtTick = base_ + nextTick_ + offset_;
            const std::int64_t target = (wallAtTick / kPeriodMicros + Pick(-8, 24)) * kPeriodMicros +
                                        (Pick(0, 1) == 0 ? 0 : kSecond / 2);
            by = target - wallAtTick + (Pick(0, 1) == 0 ? 0 : Pick(1, 3) * 60 * kMinute);
            break;
        }
        }
        if (Pick(0, 1) == 0)
            by = -by;
        mono_ += Pick(1, 900) * 1000;
        offset_ += by;
        trace_ << "step " << by / 1000 << " ms to " << Label(*Wall()) << "\n";
        // Some stops come inside the hold a small step back starts.
        if (by < 0 && by > -15 * kMinute && Pick(0, 2) == 0)
            stopAt_ = mono_ + Pick(1, 6) * kMinute;
    }

    // Between two polls: stops and starts, restarts, silences.
    void Between()
    {
        if (!running_)
            return;
        const bool due = stopAt_ > 0 && mono_ >= stopAt_;
        const std::int64_t roll = Pick(0, 300);
        if (due || roll < 2) {
            stopAt_ = 0;
            Stop();
            // Stopped for a while, or started again in the same period.
            mono_ += Pick(0, 1) == 0 ? Pick(1, 20) * kSecond : Pick(1, 12) * kMinute;
            havePoll_ = false;
            pendingRise_ = 0;
            Start(roll == 1 || Pick(0, 2) == 0);
            nextPoll_ = mono_ + Pick(1, 30) * kSecond;
        } else if (roll < 4) {
            silentUntil_ = mono_ + Pick(1, 3) * kPeriodMicros;
        }
    }

    // No stored row lost what it held.
    void CompareWith(const std::map<std::string, StoredRow>& now)
    {
        for (const auto& entry : before_) {
            SCOPED_TRACE(entry.first);
            const auto found = now.find(entry.first);
            if (entry.second.fs == 0)
                continue;
            ASSERT_NE(found, now.end()) << "row gone " << entry.first << "\n" << Trace();
            ASSERT_NE(0, found->second.fs) << "replaced by a placeholder " << entry.first << "\n" << Trace();
            if (entry.first.substr(entry.first.size() - kCounter.size()) == kCounter) {
                ASSERT_GE(found->second.value, entry.second.value - 1e-6)
                    << "replaced by a smaller value " << entry.first << "\n"
                    << Trace();
            } else if (finals_.count(entry.first.substr(0, 19)) == 0) {
                ASSERT_NEAR(found->second.value, entry.second.value, 1e-6)
                    << "replaced by another period's values " << entry.first << "\n"
                    << Trace();
            }
        }
        before_ = now;
    }

    void Check()
    {
        const std::map<std::string, StoredRow> rows = Snapshot(key_, Days(-2000), Days(2000));
        double sum = 0;
        for (const auto& entry : rows) {
            if (entry.first.substr(entry.first.size() - kCounter.size()) != kCounter)
                continue;
            EXPECT_GE(entry.second.value, -1e-6) << "negative row " << entry.first << "\n" << Trace();
            if (entry.second.fs == 3)
                sum += entry.second.value / 1000;
        }
        EXPECT_LE(sum, counted_ + 1e-3) << Trace();
        EXPECT_GE(sum, counted_ - lossBound_ - 1e-3) << "rows " << sum << " counted " << counted_ << "\n" << Trace();
        // Every period logging ran through has its own row.
        for (const TickRecord& tick : ticks_) {
            if (!tick.fresh)
                continue;
            SCOPED_TRACE("period " + tick.label);
            const auto counter = rows.find(tick.label + "|" + kCounter);
            if (tick.counting && tick.closed) {
                ASSERT_NE(counter, rows.end()) << "no row " << tick.label << "\n" << Trace();
                EXPECT_EQ(3, counter->second.fs) << "left a placeholder " << tick.label << "\n" << Trace();
            }
            if (tick.measured) {
                EXPECT_NE(rows.find(tick.label + "|" + kAverage), rows.end())
                    << "no average " << tick.label << "\n"
                    << Trace();
            }
        }
    }

    struct TickRecord
    {
        std::string label;
        bool fresh;
        bool counting; // the run had read the counter before it
        bool closed;   // a poll of the same run came after it
        bool measured; // a poll of the same run came in its period
        std::int64_t mono;
    };

    std::mt19937 random_;
    const std::string key_;
    const std::int64_t base_;
    std::int64_t mono_ = 0;
    std::int64_t offset_ = 0;
    std::unique_ptr<ClockedSummaryManager> manager_;
    std::shared_ptr<SummaryChannel> channel_;
    std::shared_ptr<SummaryDevice> device_;
    bool running_ = false;
    std::int64_t nextTick_ = 0;
    std::int64_t stopAt_ = 0;
    std::int64_t silentUntil_ = 0;
    int bits_ = 32;
    double range_ = 0;
    std::int64_t maxRise_ = 600;
    double raw_ = 0;
    double pendingRise_ = 0;
    bool havePoll_ = false;
    double counted_ = 0;
    double runMaxRise_ = 0;
    double lossBound_ = 0;
    int pollsInPeriod_ = 0;
    std::size_t firstUnclosed_ = 0;
    std::int64_t nextPoll_ = 0;
    std::vector<TickRecord> ticks_;
    std::string maxLabel_;
    std::string lastFinal_;
    std::string reopened_;
    std::set<std::string> finals_;
    std::map<std::string, StoredRow> before_;
    std::ostringstream trace_;
};

TEST(SummaryHistoryProperty, EveryPeriodHasOneRowAndTheCounterRowsAddUpToWhatItCounted)
{
    const char* given = std::getenv("TARN_PROPERTY_SEED");
    const std::uint32_t seed =
        given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::cout << "seed " << seed << " (TARN_PROPERTY_SEED)" << std::endl;
    std::mt19937 seeds(seed);
    LogCapture quiet(std::getenv("TARN_PROPERTY_DEBUG") != nullptr ? 0 : 2);
    for (int run = 0; run < 12; ++run) {
        const std::uint32_t runSeed = seeds();
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(run));
        // Each history on days of its own: the store is each logger's own.
        History history(runSeed, "70" + std::string(run < 10 ? "0" : "") + std::to_string(run),
                        Utc("10:00:00")->GetTimestamp().epochMicroseconds() + run * 4000 * kDay);
        history.Run();
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    if (std::getenv("TARN_PROPERTY_DEBUG") != nullptr)
        std::cerr << quiet.Text();
}

} // namespace
} // namespace test
} // namespace tarn

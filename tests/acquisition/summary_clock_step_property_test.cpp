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

#include <Poco/Format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;
constexpr int kPeriod = 5;
constexpr std::int64_t kPeriodMs = kPeriod * kMinuteMs;
constexpr std::int64_t kPollMs = 10 * kSecondMs;

struct StoredRow
{
    std::string time;
    double value;
    int fs;
};

// The rows of the item in every measurement day file of the store's folder.
std::vector<StoredRow> RowsOf(const std::string& physicalId)
{
    std::vector<StoredRow> rows;
    const std::string folder = FileUtil::GetInstance()->GetSummaryDirectory();
    for (const std::string& name : FileUtil::ListDirectory(folder)) {
        if (name.size() != std::string("measurement_log_20240105.db").size() ||
            name.compare(0, 16, "measurement_log_") != 0)
            continue;
        const std::string text = Sqlite(folder + "/" + name, "SELECT time, value, fs FROM measurement_log WHERE "
                                                             "physicalId = '" +
                                                                 physicalId + "' AND valueId = '114202';");
        for (const std::string& line : StringUtil::Split(text, '\n')) {
            const std::vector<std::string> fields = StringUtil::Split(line, '|');
            if (fields.size() == 3)
                rows.push_back({fields[0], std::atof(fields[1].c_str()), std::atoi(fields[2].c_str())});
        }
    }
    return rows;
}

// A span of wall-clock readings at one offset from the monotonic clock.
struct Segment
{
    std::int64_t from; // wall ms
    std::int64_t to;
};

// One run: a counter polled every ten seconds, rising at a rate that changes
// from poll to poll, the summary timer ticking on the monotonic clock, and the
// wall clock stepped at random; at the end the clock is set right past every
// reading and runs on for a few periods.
void RunOnce(std::uint32_t seed, const std::string& key)
{
    std::mt19937 random(seed);
    const auto uniform = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const TimeStampPtr base = Utc("10:00");
    const std::int64_t baseMs = base->GetTimestamp().epochMicroseconds() / 1000;
    const std::int64_t runMs = uniform(3, 8) * 60 * kMinuteMs;

    // The steps: when (real ms), by how much, and whether just after a tick.
    struct Step
    {
        std::int64_t at;
        std::int64_t by;
        bool afterTick;
    };
    std::vector<Step> steps;
    const int count = static_cast<int>(uniform(2, 7));
    for (int i = 0; i < count; ++i) {
        std::int64_t by = 0;
        switch (uniform(0, 3)) {
        case 0:
            by = uniform(1, 59) * kSecondMs;
            break;
        case 1:
            by = uniform(1, 40) * kMinuteMs + uniform(0, 59) * kSecondMs;
            break;
        case 2:
            by = uniform(1, 50) * 60 * kMinuteMs + uniform(0, 59) * kMinuteMs;
            break;
        default:
            by = 200 * kDayMs;
            break;
        }
        steps.push_back({uniform(kMinuteMs, runMs - kMinuteMs), uniform(0, 1) == 0 ? by : -by, uniform(0, 2) == 0});
    }
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });

    LogCapture quiet(2);
    ClockedSummaryManager manager;
    auto channel = std::make_shared<SummaryChannel>(9);
    auto device = std::make_shared<SummaryDevice>(key);
    channel->AddSummaryDevice(device);
    manager.AddSummaryChannel(channel);

    std::int64_t offset = 0;
    const auto wallMs = [&](std::int64_t real) { return baseMs + real + offset; };
    const auto wall = [&](std::int64_t real) {
        return std::make_shared<TimeStamp>(Poco::Timestamp(wallMs(real) * 1000));
    };
    const auto setClock = [&](std::int64_t real) { manager.SetClock(wall(real), real * 1000 + 1000000000LL); };
    std::vector<Segment> segments = {{wallMs(0), wallMs(0)}};
    std::int64_t latest = wallMs(0);
    const auto read = [&](std::int64_t real) {
        segments.back().to = std::max(segments.back().to, wallMs(real));
        latest = std::max(latest, wallMs(real));
    };
    const auto step = [&](std::int64_t real, std::int64_t by) {
        read(real);
        offset += by;
        segments.push_back({wallMs(real), wallMs(real)});
    };

    setClock(0);
    manager.StartSummary(kPeriod);
    std::int64_t nextTick = SummaryManager::NextSummaryDelay(kPeriod, *wall(0));
    std::int64_t nextPoll = kSecondMs;
    double counter = 1000;
    double firstValue = -1;
    double lastValue = 0;
    double maxRate = 0; // per ms
    size_t nextStep = 0;
    bool settled = false;
    const std::int64_t endMs = runMs + 4 * kPeriodMs;
    std::int64_t lastTickMs = -1;
    std::int64_t nowMs = 0; // the last event's
    std::int64_t lastPollMs = 0;
    const auto poll = [&](std::int64_t real) {
        setClock(real);
        read(real);
        const double rate = static_cast<double>(uniform(0, 2000)) / 1000 / kMinuteMs;
        maxRate = std::max(maxRate, rate);
        counter += rate * kPollMs;
        if (firstValue < 0)
            firstValue = counter;
        lastValue = counter;
        device->AddSummaryData(wall(real), "01", "114202", 0, "kWh", nullptr, 9, counter);
        lastPollMs = real;
    };
    while (std::min(nextTick, nextPoll) < endMs) {
        // A step due before the next event, or just after the last tick.
        std::int64_t nextEvent = std::min(nextTick, nextPoll);
        if (nextStep < steps.size()) {
            const Step& s = steps[nextStep];
            const std::int64_t at = std::max(nowMs, s.afterTick && lastTickMs >= s.at ? lastTickMs + 300 : s.at);
            if ((!s.afterTick || lastTickMs >= s.at) && at <= nextEvent) {
                step(at, s.by);
                ++nextStep;
                continue;
            }
        }
        if (!settled && nextEvent >= runMs) {
            // Set right, past every reading.
            step(runMs, std::max<std::int64_t>(0, latest - wallMs(runMs)) + kMinuteMs);
            settled = true;
            nextStep = steps.size();
            continue;
        }
        nowMs = nextEvent;
        if (nextTick <= nextPoll) {
            setClock(nextTick);
            read(nextTick);
            manager.Tick();
            lastTickMs = nextTick;
            const TimeStampPtr now = wall(nextTick);
            TimeStampPtr next = SummaryManager::NextBoundary(kPeriod, *now);
            if (!(*next - *SummaryManager::TickLabel(kPeriod, *now) > 0))
                next = TimeStamp::AddMinutes(*next, kPeriod);
            nextTick += (*next - *now) / 1000;
        } else {
            poll(nextPoll);
            nextPoll += kPollMs + uniform(-300, 300);
        }
    }
    // The last boundary closed by a sample after it.
    if (lastPollMs < lastTickMs)
        poll(lastTickMs + kSecondMs);
    // Every cached row into its day file.
    SummaryDatabase::GetInstance()->EndSummary(*wall(endMs), true);
    quiet.Text();

    std::string history;
    for (const Segment& segment : segments)
        history += "wall shown [" + TimeStamp(Poco::Timestamp(segment.from * 1000)).ToDateTimeString() + "] to [" +
                   TimeStamp(Poco::Timestamp(segment.to * 1000)).ToDateTimeString() + "]\n";
    double sum = 0;
    const std::vector<StoredRow> rows = RowsOf(key);
    ASSERT_FALSE(rows.empty());
    for (const StoredRow& row : rows) {
        SCOPED_TRACE(row.time);
        const TimeStampPtr label = TimeStamp::ParseDateTimeString(row.time);
        const std::int64_t at = label->GetTimestamp().epochMicroseconds() / 1000;
        // No row for a period in a jump: a tick labels the period it closes
        // with the boundary at or before the wall clock it reads.
        bool shown = false;
        for (const Segment& segment : segments)
            shown = shown || (segment.from < at + kPeriodMs && segment.to > at - kPeriodMs);
        EXPECT_TRUE(shown) << "a row for a period the monotonic clock did not pass\n" << history;
        // None after the latest reading (a tick a little early is labelled
        // with the boundary just ahead).
        EXPECT_LE(at, latest + 30 * kSecondMs);
        // Every boundary was closed by a later sample: a placeholder left is
        // one that replaced a row.
        EXPECT_EQ(3, row.fs) << "placeholder " << row.value;
        if (row.fs == 3) {
            EXPECT_GE(row.value, -1e-6);
            sum += row.value / 1000;
        }
    }
    // The rows add up to the rise, but for the open period at the end.
    const double rise = lastValue - firstValue;
    EXPECT_LE(sum, rise + 1e-3);
    EXPECT_GE(sum, rise - maxRate * static_cast<double>(kPeriodMs + 2 * kPollMs) - 1e-3)
        << "rise " << rise << " rows " << sum;
}

// Wall-clock steps (forward and back, seconds to 200 days, inside periods
// and just after boundaries) beside a monotonic clock: a step ahead was taken
// for missed periods and filled with invented rows, one back lost the
// counter's open period, and rows stored before it were overwritten.
TEST(SummaryClockStepProperty, CounterRowsAddUpToTheRiseWhateverTheWallClockDoes)
{
    const char* given = std::getenv("TARN_PROPERTY_SEED");
    const std::uint32_t seed =
        given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::cout << "seed " << seed << " (TARN_PROPERTY_SEED)" << std::endl;
    std::mt19937 seeds(seed);
    for (int run = 0; run < 8; ++run) {
        const std::uint32_t runSeed = seeds();
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(run) + " run seed " +
                     std::to_string(runSeed));
        RunOnce(runSeed, Poco::format("%02d%02d", 60 + run / 100, run % 100));
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
}

} // namespace
} // namespace test
} // namespace tarn

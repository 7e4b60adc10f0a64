/*
 * Feeds SummaryData samples through Add and period boundaries through Finish, and compares the
 * rows it writes with rows worked out by hand. Captured overrides the write, so the rows land in a
 * vector in the order they were written and no database is involved. An average or last value gets
 * its row from Finish itself; a counter gets only a placeholder with fs 0 there, and its fs 3 row
 * from a later Add at or past the boundary. The order of the Add and Finish calls is therefore
 * part of what each case checks. Log captures check the warnings, and a replaceable clock source
 * lets wall time jump while monotonic time runs on.
 */
#include "acquisition/summary_data.h"

#include "acquisition/measurement_value.h"
#include "common/steady_wall_clock.h"
#include "summary_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace {

// One written row without its date. The fs 0 rows in the counter tests are placeholders; a
// counter's value with fs 3 is its increase times 1000.
struct Row
{
    std::string time;
    int fs;
    double value;
};

// Lets whole vectors of rows be compared with one EXPECT_EQ. The absolute tolerance of 1e-6 is
// needed because interpolated increases such as 110 * 59 / 60 * 1000 are not exact in a double.
bool operator==(const Row& a, const Row& b)
{
    return a.time == b.time && a.fs == b.fs && std::fabs(a.value - b.value) < 1e-6;
}

// GoogleTest uses this to print the rows when a comparison fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.time << " fs " << row.fs << " " << row.value << "}";
}

// Keeps the rows it would hand to the store.
class Captured : public SummaryData
{
public:
    // The first two codes are fixed, so the expected log lines carry [0103][01] before the item
    // code. Without a catalogue value the pointer stays null, and samples still produce rows.
    Captured(const std::string& itemCode, int scale, const std::string& unit,
             std::shared_ptr<MeasurementValue> value = nullptr)
        : SummaryData("0103", "01", itemCode, scale, unit, std::move(value), 7)
    {
    }

    std::vector<Row> rows;

protected:
    // Drops the first 11 characters, the date and the space, so "2024-01-05 10:05:00" is kept as
    // "10:05:00". Boundaries of different days with the same clock time therefore look alike, and
    // only their order in rows tells them apart.
    void WriteToDatabase(const TimeStampPtr& time, int fs, double value) override
    {
        rows.push_back({time->ToDateTimeString().substr(11), fs, value});
    }
};

using test::LogCapture;
using test::Utc;

TimeStampPtr OnDay(int day, const std::string& clock)
{
    return Utc(clock, day);
}

TEST(SummaryDataTest, EachTypeClosesItsPeriodWithScaleAndUnit)
{
    struct Case
    {
        std::string itemCode;
        int scale;
        std::string unit;
        std::vector<double> values;
        Row row;
    };
    // Averages are unscaled first: 10, 20, 30 with scale 1 average 20, become 2 kW and are written
    // as 2000 with fs 3. Scale -1 multiplies instead: the average of 1 and 2 is 1.5, becomes 15 kW
    // and is written as 15000. Codes with third digit 3 or 5 keep the last raw value and pass the
    // scale on as fs, so 42 with scale 1 stays 42 with fs 1. Units are matched in any of the cases
    // used here: "w" divides 12345 by 1000 and "mwh" multiplies 9 by 1000.
    const std::vector<Case> cases = {
        {"111202", 1, "kW", {10, 20, 30}, {"10:05:00", 3, 2000}},
        {"111202", 0, "W", {1000, 3000}, {"10:05:00", 3, 2000}},
        {"111202", 0, "mA", {500}, {"10:05:00", 3, 500}},
        {"111202", -1, "kW", {1, 2}, {"10:05:00", 3, 15000}},
        {"113202", 1, "w", {12345}, {"10:05:00", 1, 12.345}},
        {"113202", 2, "V", {12345}, {"10:05:00", 2, 12345}},
        {"113202", 0, "mwh", {7, 9}, {"10:05:00", 0, 9000}},
        {"115202", 1, "kWh", {40, 42}, {"10:05:00", 1, 42}},
        {"112202", 0, "kW", {5}, {"10:05:00", 0, 0}},
        // Codes without a type write 0 with fs 0.
        {"12", 0, "kW", {5}, {"10:05:00", 0, 0}},
        {"11x200", 0, "kW", {5}, {"10:05:00", 0, 0}},
        {"110200", 0, "kW", {5}, {"10:05:00", 0, 0}},
        {"116200", 0, "kW", {5}, {"10:05:00", 0, 0}},
        {"", 0, "kW", {5}, {"10:05:00", 0, 0}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " [" + c.itemCode + "] scale " + std::to_string(c.scale) + " [" +
                     c.unit + "]");
        Captured data(c.itemCode, c.scale, c.unit);
        // True for all types in this table; the counter is the one that answers false, because its
        // increase has to carry over from one period to the next.
        EXPECT_TRUE(data.IsResetEachPeriod());
        for (double value : c.values)
            data.Add(Utc("10:01"), value);
        data.Finish(Utc("10:05"));
        // An average or last value, once closed, writes nothing more.
        if (data.GetType() != SummaryData::kTypeNoValue && data.GetType() != SummaryData::kTypeNone)
            data.Finish(Utc("10:10"));
        // One row is expected although averages and last values were finished twice: the second
        // period had no samples, so a repeated 10:05 value under 10:10 would show up here.
        EXPECT_EQ(data.rows, (std::vector<Row>{c.row}));
    }
}

TEST(SummaryDataTest, TypeIsTheThirdDigitOfTheItemCode)
{
    // Digits 1 to 5 give their own number. 0, 9, a letter, a sign, a space and a code too short to
    // have a third character all give 0 rather than an error.
    const std::vector<std::pair<std::string, int>> cases = {
        {"111202", 1}, {"112202", 2}, {"113202", 3}, {"114202", 4}, {"115202", 5}, {"110202", 0},
        {"119202", 0}, {"11x202", 0}, {"11", 0},     {"", 0},       {"11-202", 0}, {"11 202", 0}};
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SummaryData::TypeOf(cases[i].first), cases[i].second) << i << " [" << cases[i].first << "]";
}

TEST(SummaryDataTest, EverySampleRefreshesTheCatalogueValueInRealUnits)
{
    auto value = std::make_shared<MeasurementValue>("0103", "01", "114202", "kWh");
    // The catalogue value is shared with the summary and is updated by Add alone; no Finish is
    // called here. Scale 1 turns 1234 into 123.4, and the sample's own time goes with it.
    Captured data("114202", 1, "kWh", value);
    data.Add(Utc("10:01"), 1234);
    EXPECT_EQ(value->GetValue(), 123.4);
    EXPECT_EQ(value->GetTime()->ToDateTimeString(), "2024-01-05 10:01:00");
    data.Add(Utc("10:02"), 1240);
    EXPECT_EQ(value->GetValue(), 124.0);
}

TEST(SummaryDataTest, CounterInterpolatesTheIncreaseAtEachBoundary)
{
    // Counter values (10:01, 100), (10:03, 110), (10:06, 130), (10:12, 160),
    // period 5: the counter is 124 at 10:05 and 150 at 10:10.
    Captured data("114202", 0, "kWh");
    EXPECT_FALSE(data.IsResetEachPeriod());
    data.Add(Utc("10:01"), 100);
    data.Add(Utc("10:03"), 110);
    data.Finish(Utc("10:05"));
    data.Add(Utc("10:06"), 130);
    data.Finish(Utc("10:10"));
    data.Add(Utc("10:12"), 160);
    // The line runs from the first sample, 100 at 10:01, to the one that closes the boundary, 130
    // at 10:06: 100 + 30 * 4 / 5 = 124. The 10:03 reading does not bend it; starting there would
    // give 123.33. The next row is 150 - 124 = 26, so the 6 counted between 10:05 and 10:06 are
    // not lost.
    const std::vector<Row> expected = {
        {"10:05:00", 0, 0}, {"10:05:00", 3, 24000}, {"10:10:00", 0, 0}, {"10:10:00", 3, 26000}};
    EXPECT_EQ(data.rows, expected);
}

TEST(SummaryDataTest, CounterCases)
{
    struct Step
    {
        std::string clock; // a value at that time, or a boundary when value is absent
        bool boundary;
        double value;
    };
    struct Case
    {
        std::string name;
        int scale;
        std::vector<Step> steps;
        std::vector<Row> rows;
    };
    auto V = [](const std::string& clock, double value) { return Step{clock, false, value}; };
    auto B = [](const std::string& clock) { return Step{clock, true, 0}; };
    // In the case with three boundaries the counter rises 150 in 15 minutes, 10 a minute. 10:05
    // lies 4 minutes after the sample and gets 40, the later two get 50 each, and the 10 left over
    // from 10:15 to 10:16 join the 40 up to 10:20. In the case starting at 10:05:30, the 30
    // counted by 10:08 and the 20 from there to 10:10 make its single row of 50.
    const std::vector<Case> cases = {
        {"one value only: the placeholder and nothing else", 0, {V("10:01", 100), B("10:05")}, {{"10:05:00", 0, 0}}},
        {"three boundaries pending: the later two carry a full period at the new rate",
         0,
         {V("10:01", 100), B("10:05"), B("10:10"), B("10:15"), V("10:16", 250), B("10:20"), V("10:21", 300)},
         {{"10:05:00", 0, 0},
          {"10:10:00", 0, 0},
          {"10:15:00", 0, 0},
          {"10:05:00", 3, 40000},
          {"10:10:00", 3, 50000},
          {"10:15:00", 3, 50000},
          {"10:20:00", 0, 0},
          {"10:20:00", 3, 50000}}},
        {"scale 1 divides the increase",
         1,
         {V("10:01", 100), V("10:03", 110), B("10:05"), V("10:06", 130)},
         {{"10:05:00", 0, 0}, {"10:05:00", 3, 2400}}},
        // The increase before the first sample is not invented.
        {"a boundary before the last sample gets no row",
         0,
         {V("10:05:30", 100), B("10:05"), V("10:08", 130), B("10:10"), V("10:11", 160)},
         {{"10:05:00", 0, 0}, {"10:10:00", 0, 0}, {"10:10:00", 3, 50000}}},
        // A second sample at the same millisecond used to divide by 0.
        {"a sample at the last sample's time gives no rate; the boundary waits",
         0,
         {V("10:01", 100), B("10:05"), V("10:01", 120), V("10:06", 130)},
         {{"10:05:00", 0, 0}, {"10:05:00", 3, 24000}}},
        {"a sample before the last one (clock set back) gives no rate",
         0,
         {V("10:01", 100), B("10:05"), V("09:30", 120), V("10:06", 130)},
         {{"10:05:00", 0, 0}, {"10:05:00", 3, 24000}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        Captured data("114202", c.scale, "kWh");
        for (const Step& step : c.steps) {
            if (step.boundary)
                data.Finish(Utc(step.clock));
            else
                data.Add(Utc(step.clock), step.value);
        }
        EXPECT_EQ(data.rows, c.rows);
    }
}

// Seconds after 10:00 as a timestamp in microseconds. The cast comes before the multiplication
// because an int product would overflow from 2148 seconds on.
TimeStampPtr AfterTen(int seconds)
{
    return std::make_shared<TimeStamp>(Utc("10:00")->GetTimestamp() +
                                       static_cast<Poco::Timestamp::TimeDiff>(seconds) * 1000000);
}

// A uint32 register at 500000 reset to 1000 made a row of -502,298 Wh; a
// uint16 register wrapping past 65535 a row of -64,914 Wh.
TEST(SummaryDataTest, ACounterThatGoesDownMakesNoNegativeRowAndKeepsWhatItCounted)
{
    struct Case
    {
        std::string name;
        int bits;
        double start;
        int fallAt;       // the poll that reads fallTo instead; -1 for none
        double fallTo;
        double counted;   // what the rows add up to
        bool warned;
    };
    // Polls every 30 s from 10:00 to 10:15, each 600 above the one before.
    const std::vector<Case> cases = {
        {"uint32 reset to a low value", 32, 500000, 12, 1000, 29 * 600, true},
        {"uint32 reset, back above the old reading before the next boundary", 32, 500000, 12, 499500, 29 * 600,
         true},
        {"uint16 wraps past its top", 16, 60000, -1, 0, 30 * 600, false},
        {"uint32 wraps past its top", 32, 4294967296.0 - 5000, -1, 0, 30 * 600, false},
        {"uint16 falls from the middle: a reset, not a wrap", 16, 30000, 12, 100, 29 * 600, true},
        {"a register of unknown width falls from near 65535: a reset", 0, 60000, 12, 100, 29 * 600, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        LogCapture log(2);
        Captured data("114202", 0, "Wh");
        // The number of values the register can hold, 65536 for 16 bits. 0 stands for an unknown
        // width and turns the simulated wrap off.
        const double range = c.bits > 0 ? std::ldexp(1.0, c.bits) : 0;
        double reading = c.start;
        for (int poll = 0; poll <= 30; ++poll) {
            // On every tenth poll the boundary is finished before the sample of the same instant
            // is added. That sample then closes it, so the 10:15 boundary is settled by the last
            // poll and the rows cover all thirty intervals.
            const TimeStampPtr at = AfterTen(30 * poll);
            if (poll > 0 && poll % 10 == 0)
                data.Finish(at);
            if (poll == c.fallAt)
                reading = c.fallTo;
            else if (poll > 0)
                reading += 600;
            if (range > 0 && reading >= range)
                reading -= range;
            data.Add(at, reading, c.bits);
        }
        // A later row for the same time replaces the earlier one, as the final value replaces its
        // placeholder. Summing data.rows directly would count a period once for each write.
        // Dividing by 1000 undoes the factor of the fs 3 rows.
        std::map<std::string, double> last;
        for (const Row& row : data.rows) {
            EXPECT_GE(row.value, 0) << row;
            last[row.time] = row.fs == 3 ? row.value / 1000 : 0;
        }
        double sum = 0;
        for (const auto& entry : last)
            sum += entry.second;
        EXPECT_NEAR(c.counted, sum, 1e-6);
        const std::string text = log.Text();
        const std::string line = "Counter went down, counted again from the new reading. [0103][01][114202]";
        if (c.warned) {
            // The warning names the last reading before the fall and the first after it. With a
            // start of 500000 and the fall at poll 12, poll 11 read 500000 + 600 * 11 = 506600, so
            // the text ends in [506600] to [1000].
            EXPECT_NE(std::string::npos, text.find(line + " [" + std::to_string(static_cast<long long>(c.start) +
                                                                                 600 * (c.fallAt - 1)) +
                                                   "] to [" + std::to_string(static_cast<long long>(c.fallTo)) +
                                                   "]"))
                << text;
        } else {
            EXPECT_EQ(std::string::npos, text.find("went down")) << text;
        }
    }
}

// A register that keeps falling warns once, not at every poll.
TEST(SummaryDataTest, ACounterFallingAgainWarnsOnce)
{
    LogCapture log(2);
    Captured data("114202", 0, "Wh");
    // Reads 1000, 999 and so on down to 995: five falls in a row with no rise between them.
    for (int poll = 0; poll < 6; ++poll)
        data.Add(AfterTen(30 * poll), 1000 - poll, 32);
    const std::string text = log.Text();
    const size_t first = text.find("Counter went down");
    ASSERT_NE(std::string::npos, first) << text;
    EXPECT_EQ(std::string::npos, text.find("Counter went down", first + 1)) << text;
}

// The clock set back 600 s just after the 10:04 tick, the first poll after
// it a second past the last sample: the 10:04 row took the increase over that
// second (+1,754,092.3) and the rest made the 10:05 row negative.
TEST(SummaryDataTest, ACounterSetBackJustAfterABoundaryGetsNoNegativeOrImpossibleRow)
{
    enum Kind { kValue, kBoundary };
    struct Step
    {
        Kind kind;
        std::string clock;
        double value;
    };
    struct Case
    {
        std::string name;
        std::vector<Step> steps;
        std::vector<Row> rows;
    };
    auto V = [](const std::string& clock, double value) { return Step{kValue, clock, value}; };
    auto B = [](const std::string& clock) { return Step{kBoundary, clock, 0}; };
    // In the first case 110 is counted over the 60 seconds from 10:03:01 to 10:04:01, and the
    // boundary lies 59 seconds in. The samples at 10:03:11 and 10:03:59 must not become the new
    // start of that line. The second case shows the remaining 110 / 60 moving into the 10:05 row.
    // In the third, 10:07 settles only 10:05 with 40; the 20 left over and 30 more up to 10:10
    // make 50.
    const std::vector<Case> cases = {
        {"a sample after the last one but before the boundary leaves it pending",
         {V("10:03:01", 100), B("10:04"), V("10:03:11", 200), V("10:03:59", 205), V("10:04:01", 210)},
         {{"10:04:00", 0, 0}, {"10:04:00", 3, 110.0 * 59 / 60 * 1000}}},
        {"samples before the last one wait as well; the next boundary gets the rest",
         {V("10:03:01", 100), B("10:04"), V("09:54:01", 150), V("10:03:01", 190), V("10:04:01", 210), B("10:05"),
          V("10:05:01", 220)},
         {{"10:04:00", 0, 0},
          {"10:04:00", 3, 110.0 * 59 / 60 * 1000},
          {"10:05:00", 0, 0},
          {"10:05:00", 3, (110.0 / 60 + 10.0 * 59 / 60) * 1000}}},
        {"of two boundaries only the one at or before the sample is interpolated",
         {V("10:01", 100), B("10:05"), B("10:10"), V("10:07", 160), V("10:11", 200)},
         {{"10:05:00", 0, 0}, {"10:10:00", 0, 0}, {"10:05:00", 3, 40000}, {"10:10:00", 3, 50000}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        Captured data("114202", 0, "kWh");
        for (const Step& step : c.steps) {
            if (step.kind == kBoundary)
                data.Finish(Utc(step.clock));
            else
                data.Add(Utc(step.clock), step.value);
        }
        EXPECT_EQ(data.rows, c.rows);
        for (const Row& row : data.rows)
            EXPECT_GE(row.value, 0) << row;
    }
}

// The wall clock and the monotonic clock as the test sets them.
class SetClock
{
public:
    SetClock()
    {
        // The source holds this object's address and reads the members on each call, so a later
        // Set takes effect at the next reading.
        SteadyWallClock::SetSource([this] {
            SteadyWallClock::Reading reading;
            reading.wall = *wall_;
            reading.monotonicMicros = monotonic_;
            return reading;
        });
    }
    // The source must be taken out before the object goes, or the next clock reading would use a
    // dead object, even in another test.
    ~SetClock() { SteadyWallClock::SetSource(nullptr); }
    void Set(const TimeStampPtr& wall, double monotonicSeconds)
    {
        wall_ = wall;
        monotonic_ = static_cast<std::int64_t>(monotonicSeconds * 1e6);
    }

private:
    TimeStampPtr wall_ = Utc("10:00");
    std::int64_t monotonic_ = 0;
};

// Set back 2 hours after the 10:05 boundary and before the next sample, the
// counter dropped that boundary and its last sample: the 10:05 row stayed a
// placeholder and no row carried the rise. Set ahead, the rise of a few
// seconds was spread over the whole jump. Come past boundaries it had rows
// for again, it wrote a placeholder over them.
TEST(SummaryDataTest, ACounterAcrossAClockStepCountsOnTheMonotonicClock)
{
    // Label and wall time are separate because a boundary may be finished late: in the last case
    // the 10:05 boundary is handled when the wall clock already shows 10:08:20.
    struct Step
    {
        bool boundary;     // a boundary labelled label, else a sample
        std::string label; // the boundary's label, or empty
        std::string wall;  // the wall clock at the step
        int days;          // after 5 January
        double monotonic;  // seconds
        double value;      // the counter, samples only
    };
    struct Case
    {
        std::string name;
        std::vector<Step> steps;
        std::vector<Row> rows;
    };
    // The counter rises 0.1 a second of the monotonic clock.
    const auto V = [](const std::string& wall, double monotonic, int days = 0) {
        // Starts at 0 at 10 seconds and reaches 30 at 310. The value depends on monotonic time
        // only, so the expected rows follow from elapsed seconds whatever the wall clock does.
        return Step{false, "", wall, days, monotonic, monotonic / 10 - 1};
    };
    const auto B = [](const std::string& label, const std::string& wall, double monotonic, int days = 0) {
        return Step{true, label, wall, days, monotonic, 0};
    };
    // In the case set back onto existing rows, the boundaries fall at 720, 1020 and 1320 seconds
    // and have shares of 12, 30 and 30. They add up under 10:15 as 12, 42 and 72, each write
    // holding the total so far. In the case set ahead, the 10:05 boundary is finished 200 seconds
    // late at 600, so it belongs at 400: 100 seconds after the previous one give 10, and the 300
    // seconds up to 10:10 give 30.
    const std::vector<Case> cases = {
        {"set back 2 hours just after a boundary: the first sample after it closes the boundary",
         {V("10:00:10", 10), B("10:05", "10:05", 300), V("08:05:10", 310), B("08:10", "08:10", 600),
          V("08:10:10", 610)},
         {{"10:05:00", 0, 0}, {"10:05:00", 3, 29000}, {"08:10:00", 0, 0}, {"08:10:00", 3, 30000}}},
        {"set back 200 days: the same",
         {V("10:00:10", 10), B("10:05", "10:05", 300), V("10:00:10", 310, -200), B("10:05", "10:05", 600, -200),
          V("10:05:10", 610, -200)},
         {{"10:05:00", 0, 0}, {"10:05:00", 3, 29000}, {"10:05:00", 0, 0}, {"10:05:00", 3, 30000}}},
        // The share waited in memory for the next boundary: a stop before it lost it.
        {"set back onto boundaries with rows: no placeholder over them, their share is stored at once in the "
         "period after the newest row",
         {V("10:00:10", 10), B("10:05", "10:05", 300), V("10:05:10", 310), B("10:10", "10:10", 600),
          V("10:10:10", 610), B("10:05", "10:05", 720), V("10:05:10", 730), B("10:10", "10:10", 1020),
          V("10:10:10", 1030), B("10:15", "10:15", 1320), V("10:15:10", 1330)},
         {{"10:05:00", 0, 0},
          {"10:05:00", 3, 29000},
          {"10:10:00", 0, 0},
          {"10:10:00", 3, 30000},
          {"10:15:00", 3, 12000},
          {"10:15:00", 3, 42000},
          {"10:15:00", 3, 72000}}},
        {"set ahead a day: the rise goes to the boundaries the monotonic clock passed",
         {V("10:00:10", 10), B("10:05", "10:05", 300), V("10:05:10", 310), B("10:05", "10:08:20", 600, 1),
          V("10:08:30", 610, 1), B("10:10", "10:10", 700, 1), V("10:10:10", 710, 1)},
         {{"10:05:00", 0, 0},
          {"10:05:00", 3, 29000},
          {"10:05:00", 0, 0},
          {"10:05:00", 3, 10000},
          {"10:10:00", 0, 0},
          {"10:10:00", 3, 30000}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        // Declared before the summary so that it outlives it.
        SetClock clock;
        Captured data("114202", 0, "kWh");
        for (const Step& step : c.steps) {
            const auto at = [&](const std::string& time) {
                return std::make_shared<TimeStamp>(Utc(time)->GetTimestamp() + static_cast<Poco::Timestamp::TimeDiff>(
                                                                                   step.days) *
                                                                                   86400 *
                                                                                   Poco::Timestamp::resolution());
            };
            // The clock has to be set before Finish or Add, because both are to see the time of
            // this step and not of the one before.
            clock.Set(at(step.wall), step.monotonic);
            if (step.boundary)
                data.Finish(at(step.label));
            else
                data.Add(at(step.wall), step.value);
        }
        EXPECT_EQ(data.rows, c.rows);
    }
}

TEST(SummaryDataTest, MissedBoundariesSpreadTheCounterIncrease)
{
    // The summary of 10:10 was missed: it comes with the one of 10:15.
    Captured counter("114202", 0, "kWh");
    counter.Add(Utc("10:06"), 100);
    // Missed boundaries come in the second argument and get their placeholders before the current
    // one. At 10 a minute from 10:06, the 10:10 row takes 40 and the 10:15 row 50.
    counter.Finish(Utc("10:15"), {Utc("10:10")});
    counter.Add(Utc("10:16"), 200);
    const std::vector<Row> expected = {
        {"10:10:00", 0, 0}, {"10:15:00", 0, 0}, {"10:10:00", 3, 40000}, {"10:15:00", 3, 50000}};
    EXPECT_EQ(counter.rows, expected);

    // The period values go into the latest boundary's row only.
    Captured average("111202", 0, "kW");
    average.Add(Utc("10:06"), 4);
    average.Finish(Utc("10:15"), {Utc("10:10")});
    EXPECT_EQ(average.rows, (std::vector<Row>{{"10:15:00", 3, 4000}}));
}

// Millisecond differences of 32 bits wrapped after 24 days. The only boundary
// after the sample takes the whole rise: no other boundary would take it.
TEST(SummaryDataTest, CounterRateOverThirtyDays)
{
    Captured data("114202", 0, "kWh");
    // One unit a minute for 30 days and 10 minutes.
    data.Add(OnDay(1, "00:00"), 0);
    data.Finish(OnDay(31, "00:05"));
    // 43210 units after 43210 minutes keep the rate at exactly one a minute, so the boundary 5
    // minutes earlier gets 43205 and the next period 10.
    data.Add(OnDay(31, "00:10"), 30 * 1440 + 10);
    data.Finish(OnDay(31, "00:15"));
    data.Add(OnDay(31, "00:20"), 30 * 1440 + 20);
    const std::vector<Row> expected = {
        {"00:05:00", 0, 0}, {"00:05:00", 3, (30 * 1440 + 5) * 1000.0}, {"00:15:00", 0, 0}, {"00:15:00", 3, 10000}};
    EXPECT_EQ(data.rows, expected);
}

TEST(SummaryDataTest, CounterKeepsAtMostADayOfPendingBoundaries)
{
    test::LogCapture log(1);
    Captured data("114202", 0, "kWh");
    data.Add(OnDay(1, "00:01"), 0);
    // 300 boundaries of 5 minutes: 25 hours without a value.
    TimeStampPtr boundary = OnDay(1, "00:05");
    for (int i = 0; i < 300; ++i) {
        data.Finish(boundary);
        boundary = TimeStamp::AddMinutes(*boundary, 5);
    }
    // Each Finish wrote one placeholder. They are cleared next, so the counts below cover only
    // what the closing sample writes.
    ASSERT_EQ(data.rows.size(), 300u);
    data.rows.clear();
    data.Add(OnDay(2, "01:06"), 1505);
    // Only the boundaries of the last day become rows; the oldest keep their
    // placeholder.
    ASSERT_EQ(data.rows.size(), 288u);
    // 288 boundaries of 5 minutes make a day. Of the 300, the first 12, from 00:05 to 01:00, were
    // given up, so the rows begin at 01:05 on the first day and end at 01:00 on the second.
    EXPECT_EQ(data.rows.front().time, "01:05:00");
    EXPECT_EQ(data.rows.back().time, "01:00:00");
    for (const Row& row : data.rows)
        EXPECT_EQ(row.fs, 3);
    const std::string text = log.Text();
    const std::string warn = "SummaryData No value for a day, the oldest boundaries keep their placeholder. "
                             "[0103][01][114202]";
    EXPECT_NE(text.find(warn), std::string::npos) << text;
    EXPECT_EQ(text.find(warn), text.rfind(warn)) << "warned more than once\n" << text;
}

TEST(SummaryDataTest, NonFiniteValuesAreIgnored)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    test::LogCapture log(1);
    auto value = std::make_shared<MeasurementValue>("0103", "01", "111202", "kW");
    Captured average("111202", 0, "kW", value);
    average.Add(Utc("10:01"), 10);
    average.Add(Utc("10:02"), nan);
    average.Add(Utc("10:03"), inf);
    // Finite raw, infinite once scaled.
    Captured scaled("111202", -400, "kW");
    // Scale -400 would make this 1e410, past the largest double of about 1.8e308, so checking the
    // raw value alone is not enough.
    scaled.Add(Utc("10:02"), 1e10);
    average.Add(Utc("10:04"), 30);
    average.Finish(Utc("10:05"));
    // (10 + 30) / 2 = 20: the ignored samples add neither to the sum nor to the number of samples.
    EXPECT_EQ(average.rows, (std::vector<Row>{{"10:05:00", 3, 20000}}));
    EXPECT_EQ(value->GetValue(), 30.0);

    Captured counter("114202", 0, "kWh");
    // An ignored first reading must not become the start of the line. Counting begins with 100 at
    // 10:02, and 50 in 5 minutes give 30 by 10:05. The ignored reading at 10:07 likewise leaves
    // that time free for the 150 that follows.
    counter.Add(Utc("10:01"), -inf);
    counter.Add(Utc("10:02"), 100);
    counter.Finish(Utc("10:05"));
    counter.Add(Utc("10:07"), nan);
    counter.Add(Utc("10:07"), 150);
    EXPECT_EQ(counter.rows, (std::vector<Row>{{"10:05:00", 0, 0}, {"10:05:00", 3, 30000}}));
    EXPECT_TRUE(log.Contains("SummaryData Value ignored, not a finite number. [0103][01][111202]")) << log.Text();
}

} // namespace
} // namespace tarn

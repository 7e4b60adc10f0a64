#include "app/process/demo_plant.h"
#include "app/process/fake_clock_plant.h"
#include "app/process/lan_client.h"
#include "app/process/logger_process.h"
#include "cloud/record_layout_guard.h"
#include "common/constants.h"
#include "config/logger_setting_xml_manager.h"
#include "common/string_util.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "database/database_test_support.h"
#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <Poco/DateTime.h>
#include <Poco/File.h>

#include <semaphore.h>
#include <sys/mman.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The logger under a wall clock stepped while it runs (libfaketime, its
// offset in a file read at every reading; the monotonic clock untouched),
// one-minute summaries: every period it ran through has its own row, and a
// counter's rows (a PCS register the daemon's plant file sets) add up to
// what it counted.

namespace tarn {
namespace test {
namespace {

const bool kGuarded = InstallRecordLayoutGuard();

// The time of every counter row (fs 3) of the day file.
std::vector<std::string> CounterTimes(const std::string& dayFile)
{
    std::vector<std::string> times;
    if (!FileExists(dayFile))
        return times;
    const std::string text = Sqlite(dayFile, "SELECT DISTINCT time FROM measurement_log WHERE fs = 3 AND "
                                             "substr(valueId, 3, 1) = '4' ORDER BY time;");
    for (const std::string& line : StringUtil::Split(text, '\n')) {
        if (!line.empty())
            times.push_back(line);
    }
    return times;
}

bool Holds(const std::vector<std::string>& times, const std::string& time)
{
    for (const std::string& each : times) {
        if (each == time)
            return true;
    }
    return false;
}

// PCS-1's integrated-energy register as the plant file sets it: 12345.6 kWh,
// then 10 kWh more, then a fall to 100.0 kWh (a PCS replaced or reset).
const char* const kEnergyWords = "0x0001 0xE240";
const char* const kEnergyReading = "123456";
const char* const kRisenWords = "0x0001 0xE2A4";
const char* const kFallenWords = "0x0000 0x03E8";
const char* const kRisenReading = "123556";
const char* const kFallenReading = "1000";

struct StepPlant : FakeClockPlant
{
    // With debug, the logger logs every reading.
    bool Prepare(bool debug = false)
    {
        Options options;
        options.debug = debug;
        return FakeClockPlant::Prepare(options);
    }
    // PCS-1's integrated-energy register (two words, tenths of a kWh) set
    // to another value: the daemon stopped, its plant file rewritten and the
    // daemon started again.
    bool SetEnergy(const std::string& words)
    {
        const std::string plant = ReadTextFile(FixturePath("demo/plant.xml"));
        const std::string rewritten =
            Replace(plant, std::string("0x1388 ") + kEnergyWords + " 0 1", "0x1388 " + words + " 0 1");
        return rewritten != plant && daemon->Stop() == 0 && WriteTextFile(plantFile, rewritten) && daemon->Start();
    }
};

// The end of the first debug line of PCS-1's energy reading at value
// (what the register holds) at or after from, or npos.
size_t ReadingOf(const std::string& log, const std::string& value, size_t from)
{
    const std::string line = "RS485DeviceController [0101] [01][114202][" + value + ".000000]";
    const size_t at = log.find(line, from);
    return at == std::string::npos ? at : at + line.size();
}

struct EnergyRow
{
    std::string physicalId;
    std::string time;
    double value = 0;
    int fs = 0;
    bool sent = false;
};

// The integrated-energy rows of both PCS in every day file.
std::vector<EnergyRow> EnergyRows(const std::string& folder)
{
    std::vector<EnergyRow> rows;
    std::vector<std::string> files;
    Poco::File(folder).list(files);
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        if (name.rfind("measurement_log_", 0) != 0 || name.size() < 3 || name.substr(name.size() - 3) != ".db")
            continue;
        const std::string text = Sqlite(folder + "/" + name, "SELECT physicalId, time, value, fs, sent FROM "
                                                             "measurement_log WHERE valueId = '114202' ORDER BY time;");
        for (const std::string& line : StringUtil::Split(text, '\n')) {
            const std::vector<std::string> fields = StringUtil::Split(line, '|');
            if (fields.size() != 5)
                continue;
            EnergyRow row;
            row.physicalId = fields[0];
            row.time = fields[1];
            row.value = std::strtod(fields[2].c_str(), nullptr);
            row.fs = std::atoi(fields[3].c_str());
            row.sent = fields[4] != "0";
            rows.push_back(row);
        }
    }
    return rows;
}

std::string Describe(const std::vector<EnergyRow>& rows)
{
    std::string text;
    for (const EnergyRow& row : rows)
        text += row.physicalId + " " + row.time + " " + std::to_string(row.value) + " fs " + std::to_string(row.fs) +
                (row.sent ? " sent\n" : "\n");
    return text;
}

// What PCS-1's rows hold in all.
double Pcs1Sum(const std::vector<EnergyRow>& rows)
{
    double sum = 0;
    for (const EnergyRow& row : rows) {
        if (row.physicalId == "0101")
            sum += row.value;
    }
    return sum;
}

void CollectEnergyValues(const XmlNode& node, std::vector<std::pair<std::string, std::string>>& values)
{
    if (node.name == "p") {
        const std::string id = node.GetAttribute("commonid");
        if (id.size() >= 6 && id.substr(id.size() - 6) == "114202")
            values.emplace_back(id, node.value);
    }
    for (const auto& child : node.children)
        CollectEnergyValues(*child, values);
}

// The integrated-energy values the cloud took in "ReceiveLog" records: commonid, value.
std::vector<std::pair<std::string, std::string>> SentEnergy(const FakeCloud& cloud)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (const FakeCloud::Recorded& request : cloud.GetRequests()) {
        if (request.command != "ReceiveLog")
            continue;
        if (const XmlNodePtr tree = XmlNode::ParseText(request.body))
            CollectEnergyValues(*tree, values);
    }
    return values;
}

// A step of +3600 s just after a tick: the first tick after it returned
// early, that period had no row and the next held two periods' rise.
TEST(LoggerClockStep, AStepAheadJustAfterATickLeavesTheNextPeriodItsOwnRow)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    StepPlant plant;
    ASSERT_TRUE(plant.Prepare()) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    const std::int64_t shift = MinuteSoon();
    ASSERT_TRUE(plant.Start(library, shift)) << box.ReadLog();
    // The first summary; the counter had a sample before its boundary.
    std::string first;
    ASSERT_TRUE(WaitForWithin([&] { return !(first = EndedSummary(box.ReadLog(), 0)).empty(); }, 120000))
        << box.ReadLog();
    // Just after that tick, an hour ahead.
    const size_t stepped = box.ReadLog().size();
    ASSERT_TRUE(plant.SetOffset(shift + 3600));
    const std::string next = TimeStamp::AddMinutes(*TimeStamp::ParseDateTimeString(first), 61)->ToDateTimeString();
    const std::string ahead = "[WARN] SummaryManager Clock set ahead [";
    ASSERT_TRUE(WaitForWithin([&] {
        const std::string log = box.ReadLog();
        const size_t at = log.find(ahead, stepped);
        return at != std::string::npos && EndedSummary(log, at) == next;
    }, 180000)) << box.ReadLog().substr(stepped);
    // The period after the step has its own counter row.
    ASSERT_TRUE(WaitForWithin([&] { return Holds(CounterTimes(plant.DayFileOf(next)), next); }, 180000))
        << box.ReadLog().substr(stepped);
    const std::string log = box.ReadLog().substr(stepped);
    EXPECT_EQ(1, CountOf(log, ahead)) << log;
    EXPECT_EQ(0, CountOf(log, "missed")) << log;
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

// The 10 kWh PCS-1 counted between the first two register values, in Wh
// as its rows hold it.
constexpr double kRisen = 10000.0;
constexpr double kTolerance = 0.01;

// PCS-1's energy register set lower while the logger runs (12355.6 kWh to
// 100.0): the period's row was the difference, -12255.6 kWh, stored and
// sent. Now no row is negative, in the store or at the cloud, the rows hold
// the rise counted before the fall, and one Warn line names the fall.
TEST(LoggerClockStep, ACounterSetLowerMakesNoNegativeRowAndOneWarnLine)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    StepPlant plant;
    ASSERT_TRUE(plant.Prepare(true)) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    ASSERT_TRUE(plant.Start(library, MinuteSoon())) << box.ReadLog();
    ASSERT_TRUE(WaitForWithin([&] { return ReadingOf(box.ReadLog(), kEnergyReading, 0) != std::string::npos; }, 120000))
        << box.ReadLog();
    // A rise of 10 kWh, summarised.
    const size_t rising = box.ReadLog().size();
    ASSERT_TRUE(plant.SetEnergy(kRisenWords)) << ReadTextFile(box.Path("/rs485d.log"));
    size_t risen = std::string::npos;
    ASSERT_TRUE(WaitForWithin(
        [&] { return (risen = ReadingOf(box.ReadLog(), kRisenReading, rising)) != std::string::npos; }, 120000))
        << box.ReadLog().substr(rising);
    ASSERT_TRUE(WaitForWithin([&] { return !EndedSummary(box.ReadLog(), risen).empty(); }, 120000))
        << box.ReadLog().substr(rising);
    // The fall, then a summary after it.
    const size_t falling = box.ReadLog().size();
    ASSERT_TRUE(plant.SetEnergy(kFallenWords)) << ReadTextFile(box.Path("/rs485d.log"));
    size_t fallen = std::string::npos;
    ASSERT_TRUE(
        WaitForWithin([&] { return (fallen = ReadingOf(box.ReadLog(), kFallenReading, falling)) != std::string::npos; },
                      120000))
        << box.ReadLog().substr(falling);
    std::string after;
    ASSERT_TRUE(WaitForWithin([&] { return !(after = EndedSummary(box.ReadLog(), fallen)).empty(); }, 120000))
        << box.ReadLog().substr(falling);
    // Every PCS-1 row up to it stored and sent, that one no longer a
    // placeholder (a reading after its boundary gives its share).
    ASSERT_TRUE(WaitForWithin([&] {
        bool stored = false;
        for (const EnergyRow& row : EnergyRows(plant.folder)) {
            if (row.physicalId != "0101" || row.time > after)
                continue;
            if (!row.sent)
                return false;
            stored = stored || (row.time == after && row.fs != 0);
        }
        return stored;
    }, 180000)) << Describe(EnergyRows(plant.folder)) << box.ReadLog().substr(falling);

    const std::vector<EnergyRow> rows = EnergyRows(plant.folder);
    for (const EnergyRow& row : rows)
        EXPECT_GE(row.value, 0) << Describe(rows);
    EXPECT_NEAR(kRisen, Pcs1Sum(rows), kTolerance) << Describe(rows);
    const std::vector<std::pair<std::string, std::string>> sent = SentEnergy(plant.cloud);
    EXPECT_NE(sent.end(), std::find_if(sent.begin(), sent.end(), [](const auto& value) {
        return value.first == "010101114202";
    }));
    for (const auto& value : sent)
        EXPECT_EQ(std::string::npos, value.second.find('-')) << value.first << " " << value.second;
    const std::string log = box.ReadLog();
    EXPECT_EQ(1, CountOf(log, "[WARN] SummaryData Counter went down")) << log.substr(falling);
    EXPECT_EQ(1, CountOf(log, "[WARN] SummaryData Counter went down, counted again from the new reading. "
                              "[0101][01][114202] [123556] to [1000]"))
        << log.substr(falling);
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

// A step back of 10 minutes just after a summary holds the ticks; a stop in
// the hold lost the counter's whole rise since the step, which lived only in
// memory. Now the held ticks store it: stopped two minutes after the step,
// the rows hold the 10 kWh the PCS counted after it.
TEST(LoggerClockStep, AStopWhileTicksAreHeldAfterAStepBackKeepsTheRise)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    StepPlant plant;
    ASSERT_TRUE(plant.Prepare(true)) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    const std::int64_t shift = MinuteSoon();
    ASSERT_TRUE(plant.Start(library, shift)) << box.ReadLog();
    ASSERT_TRUE(WaitForWithin([&] { return ReadingOf(box.ReadLog(), kEnergyReading, 0) != std::string::npos; }, 120000))
        << box.ReadLog();
    std::string first;
    ASSERT_TRUE(WaitForWithin([&] { return !(first = EndedSummary(box.ReadLog(), 0)).empty(); }, 120000))
        << box.ReadLog();
    // Ten minutes back just after it, then the rise.
    const size_t stepped = box.ReadLog().size();
    ASSERT_TRUE(plant.SetOffset(shift - 600));
    ASSERT_TRUE(plant.SetEnergy(kRisenWords)) << ReadTextFile(box.Path("/rs485d.log"));
    size_t risen = std::string::npos;
    ASSERT_TRUE(WaitForWithin(
        [&] { return (risen = ReadingOf(box.ReadLog(), kRisenReading, stepped)) != std::string::npos; }, 120000))
        << box.ReadLog().substr(stepped);
    // Two held ticks (each ends by setting the next), each followed by a
    // reading: the span of samples across the first holds the rise, and the
    // rest of that span after it goes into the row at the second. The open
    // period at the stop counted nothing.
    const std::string held = "[WARN] SummaryManager Summary [";
    size_t from = risen;
    for (int tick = 0; tick < 2; ++tick) {
        size_t next = std::string::npos;
        ASSERT_TRUE(WaitForWithin([&] {
            const std::string log = box.ReadLog();
            const size_t at = log.find("SummaryManager Set next time [", from);
            return at != std::string::npos &&
                   (next = ReadingOf(log, kRisenReading, at)) != std::string::npos;
        }, 180000)) << box.ReadLog().substr(stepped);
        from = next;
    }
    const std::string log = box.ReadLog().substr(stepped);
    ASSERT_EQ(0, CountOf(log, "SummaryManager Start Summary [")) << log;
    ASSERT_EQ(1, CountOf(log, held)) << log;
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();

    const std::vector<EnergyRow> rows = EnergyRows(plant.folder);
    for (const EnergyRow& row : rows)
        EXPECT_GE(row.value, 0) << Describe(rows);
    EXPECT_NEAR(kRisen, Pcs1Sum(rows), kTolerance) << Describe(rows) << box.ReadLog().substr(stepped);
}

// A command to the logger's command server; its reply, or empty.
std::string Command(StepPlant& plant, const std::string& name, const std::string& command)
{
    const std::string in = plant.box.Path("/" + name + ".request.xml");
    const std::string out = plant.box.Path("/" + name + ".reply.xml");
    if (CurlPost("http://127.0.0.1:" + plant.port, Request("1", command), in, out) != 0)
        return std::string();
    return ReadTextFile(out);
}

// LoggingStopForLogger then LoggingStartForLogger in one period: the new
// run's tick on the stop's label was held ("not later than the last
// summary"), the period stayed a placeholder and the next row held two
// periods.
TEST(LoggerClockStep, LoggingStoppedAndStartedInAPeriodLeavesItNoPlaceholder)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    StepPlant plant;
    ASSERT_TRUE(plant.Prepare()) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    ASSERT_TRUE(plant.Start(library, MinuteSoon())) << box.ReadLog();
    std::string first;
    ASSERT_TRUE(WaitForWithin([&] { return !(first = EndedSummary(box.ReadLog(), 0)).empty(); }, 120000))
        << box.ReadLog();
    // Stopped and started again just after it: the stop's summary takes the
    // next boundary's label, and the new run's tick comes on it.
    const size_t stopped = box.ReadLog().size();
    ASSERT_NE(std::string::npos, Command(plant, "stop", "LoggingStopForLogger").find("SUCCESS")) << box.ReadLog();
    const std::string label = TimeStamp::AddMinutes(*TimeStamp::ParseDateTimeString(first), 1)->ToDateTimeString();
    ASSERT_TRUE(WaitForWithin([&] { return EndedSummary(box.ReadLog(), stopped) == label; }, 60000))
        << box.ReadLog().substr(stopped);
    const size_t started = box.ReadLog().size();
    ASSERT_NE(std::string::npos, Command(plant, "start", "LoggingStartForLogger").find("SUCCESS"))
        << box.ReadLog().substr(stopped);
    ASSERT_TRUE(WaitForWithin([&] { return EndedSummary(box.ReadLog(), started) == label; }, 120000))
        << box.ReadLog().substr(started);
    // Its counter row is the new run's, not the stop's placeholder.
    ASSERT_TRUE(WaitForWithin([&] { return Holds(CounterTimes(plant.DayFileOf(label)), label); }, 180000))
        << box.ReadLog().substr(started);
    const std::string log = box.ReadLog().substr(started);
    EXPECT_EQ(0, CountOf(log, "not later than the last summary")) << log;
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

} // namespace
} // namespace test
} // namespace tarn

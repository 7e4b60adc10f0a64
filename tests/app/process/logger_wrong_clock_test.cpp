#include "app/process/demo_plant.h"
#include "app/process/fake_clock_plant.h"
#include "app/process/logger_process.h"
#include "cloud/record_layout_guard.h"
#include "cloud/sender_test_support.h"
#include "common/constants.h"
#include "common/process_runner.h"
#include "common/string_util.h"
#include "common/time_stamp.h"
#include "database/database_test_support.h"
#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <Poco/DateTime.h>
#include <Poco/File.h>

#include <semaphore.h>
#include <sys/mman.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const bool kGuarded = InstallRecordLayoutGuard();

// The label of the last "Start Summary [" before the position, or empty.
std::string LastSummaryBefore(const std::string& log, size_t before)
{
    const std::string start = "SummaryManager Start Summary [";
    const size_t at = log.rfind(start, before);
    return at == std::string::npos ? std::string() : log.substr(at + start.size(), 19);
}

// True when the label lies within a few minutes of now plus the offset.
bool Near(const std::string& label, std::int64_t offsetSeconds)
{
    const TimeStampPtr time = TimeStamp::TryParseDateTimeString(label);
    const std::int64_t off = time ? (*time - TimeStamp()) / 1000000 - offsetSeconds : 0;
    return time && off > -300 && off < 300;
}

// A measurement day file of the store's layout with two rows of the sent flag.
void WriteDayFile(const std::string& path, const TimeStamp& day, int sent)
{
    std::string sql = "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
                      "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId "
                      "INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) );";
    for (int hour : {1, 2})
        sql += "INSERT INTO measurement_log VALUES ('090101111202', '" + day.Format("%Y-%m-%d 0") +
               std::to_string(hour) + ":00:00', '0901', '01', '111202', 100, 2, 3, 1, " + std::to_string(sent) + ");";
    ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3", {path, sql}));
}

// A status log day file with one sent row.
void WriteStatusDayFile(const std::string& path, const TimeStamp& day)
{
    const std::string sql = "CREATE TABLE " + kTableStatusLog + " (" + kColStatusTime + " VARCHAR(19)," +
                            kColStatusErrorLevel + " VARCHAR(1)," + kColStatusPhysicalId + " VARCHAR(4)," +
                            kColStatusErrorCode + " VARCHAR(8)," + kColStatusErrorDetail + " VARCHAR(255)," +
                            kColStatusSent + " BOOLEAN DEFAULT 0," + kColStatusDeviceName + " VARCHAR(64)," +
                            kColStatusDeviceNumber + " VARCHAR(64)); INSERT INTO " + kTableStatusLog + " VALUES ('" +
                            day.Format("%Y-%m-%d 01:00:00") + "', '1', '0901', 'E001', '', 1, 'PCS', '1');";
    ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3", {path, sql}));
}

// The counter rows (fs 3) of the day file as "commonId|time|value" lines.
std::vector<std::string> CounterRows(const std::string& dayFile)
{
    std::vector<std::string> rows;
    if (!FileExists(dayFile))
        return rows;
    const std::string text = Sqlite(dayFile, "SELECT commonId || '|' || time || '|' || CAST(value AS INTEGER) FROM "
                                             "measurement_log WHERE fs = 3 AND substr(valueId, 3, 1) = '4' ORDER BY "
                                             "commonId, time;");
    for (const std::string& line : StringUtil::Split(text, '\n')) {
        if (!line.empty())
            rows.push_back(line);
    }
    return rows;
}

// The "commonid|time|value" of every counter record (fs 3) the cloud got.
std::vector<std::string> CloudCounterRecords(const std::vector<FakeCloud::Recorded>& recorded)
{
    std::vector<std::string> records;
    for (const FakeCloud::Recorded& request : recorded) {
        if (request.command != "ReceiveLog")
            continue;
        const XmlNodePtr tree = XmlNode::ParseText(request.body);
        if (!tree)
            continue;
        for (const XmlNode* p : Records(*tree)) {
            const std::string id = p->GetAttribute("commonid");
            if (p->GetAttribute("fs") != "3" || id.size() < 9 || id[8] != '4')
                continue;
            records.push_back(id + "|" + TimeStamp::ParseCompactString(p->GetAttribute("t"))->ToDateTimeString() +
                              "|" + p->value);
        }
    }
    return records;
}

// Whole-step output from the first reading: the first period has counter rows.
struct WrongClockPlant : FakeClockPlant
{
    bool Prepare()
    {
        Options options;
        options.fullOutputAtOnce = true;
        return FakeClockPlant::Prepare(options);
    }
};

// How long the waits for one summary period's work may take on a busy
// machine: two periods and more.
constexpr int kPeriodsMs = 150000;
// A period's rows reach the day file at a later tick and the cloud after it.
constexpr int kRowsWrittenMs = 200000;

// The logger alone under a clock set wrong as a bad real-time clock or time
// server sets it (libfaketime, its offset in a file read at every reading;
// the monotonic clock untouched). Started 200 days ahead, it deleted the
// plant's history, unsent rows too; set back 200 days, it held summaries and
// uploads for as long. With no boot status file (a power cut), the error row
// of the start made a day file at the clock ahead before the purge, which then
// took every older status file for old.
TEST(LoggerWrongClock, AheadItDeletesNothingRecentOrUnsentAndSetBackItGoesOnAtTheNewClock)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    WrongClockPlant plant;
    ASSERT_TRUE(plant.Prepare()) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    FakeCloud& cloud = plant.cloud;
    const std::string& folder = plant.folder;

    // Measurement day files of today and 1, 30, 89 and 120 days back, those
    // of 1 and 30 days with unsent rows; status day files of 1, 30 and 89
    // days back; no boot status file.
    const std::string statusFolder = box.HomeDirectory() + "/Database/StatusLog";
    Poco::File(statusFolder).createDirectories();
    const TimeStamp today;
    const struct {
        int daysAgo;
        int sent;
    } files[] = {{0, 1}, {1, 0}, {30, 0}, {89, 1}, {120, 1}};
    const auto dayDigits = [&](int daysAgo) { return TimeStamp::GetDayStart(today, -daysAgo)->Format("%Y%m%d"); };
    const auto fileOf = [&](int daysAgo) { return folder + "/measurement_log_" + dayDigits(daysAgo) + ".db"; };
    const auto statusFileOf = [&](int daysAgo) { return statusFolder + "/status_log_" + dayDigits(daysAgo) + ".db"; };
    for (const auto& file : files)
        WriteDayFile(fileOf(file.daysAgo), *TimeStamp::GetDayStart(today, -file.daysAgo), file.sent);
    const int statusDays[] = {1, 30, 89};
    for (int daysAgo : statusDays)
        WriteStatusDayFile(statusFileOf(daysAgo), *TimeStamp::GetDayStart(today, -daysAgo));
    ASSERT_FALSE(FileExists(box.BootStatusPath()));

    // 200 days ahead, a minute beginning soon on either clock.
    const std::int64_t shift = MinuteSoon();
    const std::int64_t ahead = 200LL * 86400 + shift;
    ASSERT_TRUE(plant.Start(library, ahead)) << plant.box.ReadLog();

    // Every file stayed: they are the newest days that have files, the one
    // the start's error row made at the clock ahead among them.
    for (const auto& file : files)
        EXPECT_TRUE(FileExists(fileOf(file.daysAgo))) << file.daysAgo << " days\n" << box.ReadLog();
    for (int daysAgo : statusDays)
        EXPECT_TRUE(FileExists(statusFileOf(daysAgo))) << daysAgo << " days\n" << box.ReadLog();
    const std::string startLog = box.ReadLog();
    EXPECT_EQ(1, CountOf(startLog, "[WARN] SummaryDatabase Old day files kept: [5] days among the newest [90] days "
                                   "with a day file, [0] days with unsent rows."))
        << startLog;
    EXPECT_EQ(1, CountOf(startLog, "[WARN] StatusLogDataInfo Old day files kept: [3] days among the newest [90] days "
                                   "with a day file, [0] days with unsent rows."))
        << startLog;

    // A summary at the clock ahead, and an upload after it.
    std::string aheadLabel;
    ASSERT_TRUE(WaitForWithin([&] { return !(aheadLabel = EndedSummary(box.ReadLog(), 0)).empty(); }, kPeriodsMs))
        << box.ReadLog();
    EXPECT_TRUE(Near(aheadLabel, ahead)) << aheadLabel;
    ASSERT_TRUE(WaitForWithin([&] { return !RecordCounts(cloud.GetRequests(), "ReceiveLog").empty(); }, kPeriodsMs))
        << box.ReadLog();

    // Set back 200 days, to ten seconds before the minute: the timer,
    // aligned to the minutes of the clock ahead, ticks ten seconds before
    // the new clock's minutes, and the tick that finds the step starts the
    // summaries again with the minute just ahead of it. (A tick on a
    // boundary would leave its values to the next one, a period later.)
    const size_t stepped = box.ReadLog().size();
    constexpr std::int64_t kBeforeTheMinute = 50;
    ASSERT_TRUE(plant.SetOffset(shift + kBeforeTheMinute));
    const size_t uploads = RecordCounts(cloud.GetRequests(), "ReceiveLog").size();
    // Uploads go on within a send interval (5 s; waited for longer under
    // load): two more, so one under way at the step does not count.
    EXPECT_TRUE(
        WaitForWithin([&] { return RecordCounts(cloud.GetRequests(), "ReceiveLog").size() > uploads + 1; }, 120000))
        << box.ReadLog().substr(stepped);
    // The next tick starts the summaries again at the new clock, with one
    // Warn line, and its rows go to the day file and to the cloud.
    const std::string again = "[WARN] SummaryManager Summary [";
    std::string label;
    ASSERT_TRUE(WaitForWithin([&] {
        const std::string log = box.ReadLog();
        const size_t at = log.find(again, stepped);
        if (at == std::string::npos || log.find("summaries start again at the new clock.", at) == std::string::npos)
            return false;
        label = EndedSummary(log, at);
        return !label.empty();
    }, 180000)) << box.ReadLog().substr(stepped);
    EXPECT_TRUE(Near(label, shift + kBeforeTheMinute)) << label;
    // The rows reach the file at that tick or at a later one: the write
    // interval counts from the last period written, on the wall clock.
    const std::string dayFile = plant.DayFileOf(label);
    const std::string rowsAtLabel = "SELECT COUNT(*) FROM measurement_log WHERE time = '" + label + "';";
    EXPECT_TRUE(WaitForWithin(
        [&] { return FileExists(dayFile) && std::atoi(Sqlite(dayFile, rowsAtLabel).c_str()) > 0; }, kRowsWrittenMs))
        << box.ReadLog().substr(stepped);
    EXPECT_TRUE(WaitForWithin([&] {
        for (const std::string& key : RecordedRowKeys(cloud.GetRequests(), "ReceiveLog")) {
            if (key.find("|" + label) != std::string::npos)
                return true;
        }
        return false;
    }, kRowsWrittenMs)) << box.ReadLog().substr(stepped);

    const std::string after = box.ReadLog().substr(stepped);
    EXPECT_EQ(1, CountOf(after, "summaries start again at the new clock.")) << after;
    // The line names the tick that found the step; a tick that came after
    // its boundary leaves its values to the next one, which `label` is then.
    EXPECT_EQ(1, CountOf(after, "] more than [15] minutes before the last summary [")) << after;
    EXPECT_EQ(0, CountOf(after, "not later than the last summary")) << after;
    EXPECT_TRUE(cloud.GetLayoutViolations().empty());
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

// "SetDateForLogger" one day back and the right time again: the return was
// taken for a day of missed periods; the measured periods before it were
// rewritten with a share of the rise spread over that day and sent again,
// and the periods of the day between got rows of nothing measured.
TEST(LoggerWrongClock, SetADayBackAndRightAgainItRewritesNoMeasuredPeriod)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    WrongClockPlant plant;
    ASSERT_TRUE(plant.Prepare()) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    FakeCloud& cloud = plant.cloud;
    const std::int64_t shift = MinuteSoon();
    ASSERT_TRUE(plant.Start(library, shift)) << plant.box.ReadLog();
    std::string first;
    ASSERT_TRUE(WaitForWithin([&] { return !(first = EndedSummary(box.ReadLog(), 0)).empty(); }, kPeriodsMs))
        << box.ReadLog();
    const std::string dayFile = plant.DayFileOf(first);
    // Counter rows measured at the right clock.
    std::vector<std::string> measured;
    ASSERT_TRUE(WaitForWithin([&] { return !(measured = CounterRows(dayFile)).empty(); }, kRowsWrittenMs))
        << box.ReadLog();
    // A day and ten seconds back: the next tick comes ten seconds before a
    // minute of that clock and starts the summaries again at it, labelled
    // with that minute. The ticks then keep to that clock's minutes. Right
    // again (forty seconds ahead, so those ticks come ten seconds before the
    // right clock's minutes) once that summary has ended: the next tick
    // summarises the boundary just ahead. A tick on a boundary instead would
    // leave its values to the next one, a period later.
    const size_t back = box.ReadLog().size();
    ASSERT_TRUE(plant.SetOffset(shift - 86400 - 10));
    const std::string again = "summaries start again at the new clock.";
    ASSERT_TRUE(WaitForWithin([&] { return box.ReadLog().find(again, back) != std::string::npos; }, kPeriodsMs))
        << box.ReadLog().substr(back);
    ASSERT_TRUE(WaitForWithin([&] { return !EndedSummary(box.ReadLog(), box.ReadLog().find(again, back)).empty(); },
                              kPeriodsMs))
        << box.ReadLog().substr(back);
    const size_t returned = box.ReadLog().size();
    ASSERT_TRUE(plant.SetOffset(shift + 40));
    // The return is a step ahead: one Warn line, and the next summary.
    const std::string setAhead = "[WARN] SummaryManager Clock set ahead [";
    std::string aheadLine;
    std::string returnLabel;
    ASSERT_TRUE(WaitForWithin([&] {
        const std::string log = box.ReadLog();
        const size_t at = log.find(setAhead, returned);
        if (at == std::string::npos || (returnLabel = EndedSummary(log, at)).empty())
            return false;
        aheadLine = log.substr(at, log.find('\n', at) - at);
        return true;
    }, 180000)) << box.ReadLog().substr(returned);
    const std::string log = box.ReadLog();
    EXPECT_EQ(1, CountOf(log.substr(returned), setAhead)) << log.substr(returned);
    EXPECT_EQ(0, CountOf(log.substr(back), "missed")) << log.substr(back);
    EXPECT_EQ(0, CountOf(log.substr(back), "not later than the last summary")) << log.substr(back);
    // Every measured counter period keeps its row; none went again with
    // another value.
    const std::vector<std::string> cloudRecords = CloudCounterRecords(cloud.GetRequests());
    const std::vector<std::string> now = CounterRows(dayFile);
    for (const std::string& row : measured) {
        EXPECT_NE(std::find(now.begin(), now.end(), row), now.end()) << row << " rewritten";
        const std::string key = row.substr(0, row.rfind('|') + 1);
        for (const std::string& record : cloudRecords) {
            if (record.compare(0, key.size(), key) == 0) {
                EXPECT_EQ(row, record) << "sent again";
            }
        }
    }
    // The periods the clock jumped have no row: today's after the last
    // summary before the step back, and the day before's after the last
    // summary at the clock a day back (if one came).
    const std::string beforeBack = LastSummaryBefore(log, back);
    const std::string dayBack = LastSummaryBefore(log, returned);
    ASSERT_FALSE(beforeBack.empty());
    EXPECT_EQ("0", Sqlite(plant.DayFileOf(beforeBack), "SELECT COUNT(*) FROM measurement_log WHERE time > '" +
                                                           beforeBack + "' AND time < '" + returnLabel + "';"))
        << aheadLine;
    const std::string dayBefore =
        TimeStamp::GetDayStart(*TimeStamp::ParseDateTimeString(beforeBack), -1)->ToDateTimeString();
    const std::string lastBack = dayBack < beforeBack ? dayBack : std::string();
    if (FileExists(plant.DayFileOf(dayBefore))) {
        EXPECT_EQ("0", Sqlite(plant.DayFileOf(dayBefore),
                              "SELECT COUNT(*) FROM measurement_log WHERE time > '" + lastBack + "';"))
            << aheadLine;
    }

    EXPECT_TRUE(cloud.GetLayoutViolations().empty());
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

} // namespace
} // namespace test
} // namespace tarn

#include "app/process/logger_process.h"
#include "cloud/sender_test_support.h"
#include "database/database_test_support.h"
#include "fake_cloud/fake_cloud.h"

#include <Poco/RegularExpression.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The environment of one run; the variables go back to unset afterwards.
class ScopedContactFiles
{
public:
    ScopedContactFiles(const std::string& inputs, const std::string& record)
    {
        ::setenv("TARN_CTIF_INPUT_FILE", inputs.c_str(), 1);
        ::setenv("TARN_CTIF_RECORD_FILE", record.c_str(), 1);
    }
    ~ScopedContactFiles()
    {
        ::unsetenv("TARN_CTIF_INPUT_FILE");
        ::unsetenv("TARN_CTIF_RECORD_FILE");
    }
    ScopedContactFiles(const ScopedContactFiles&) = delete;
    ScopedContactFiles& operator=(const ScopedContactFiles&) = delete;
};

// End to end: the running logger reads the contact inputs that the
// stand-in's input file switches, reports the changes, detects the OVGR trip
// and releases the library when it stops.
TEST(LoggerContacts, InputsSwitchedThroughTheStandInReachTheLogger)
{
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSettingValidAllDay("config/SystemSetting.xml"));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    const std::string inputs = box.Path("/ctif_inputs");
    const std::string record = box.Path("/ctif_record");
    // Input 2, the OVGR relay by default, is on at start.
    ASSERT_TRUE(WriteTextFile(inputs, "0x2\n"));
    ScopedContactFiles files(inputs, record);

    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval")) << logger.ConsoleOutput();
    ASSERT_TRUE(logger.WaitForLog("INPUT CHENGED ############## [0x00000002] [1] [0]")) << box.ReadLog();
    ASSERT_TRUE(logger.WaitForLog("DI/DO output contact changed [2-ON].")) << box.ReadLog();
    EXPECT_TRUE(Contains(box.ReadLog(), "CheckOvgrSwitchStateInput OVGR. Num:2")) << box.ReadLog();

    ASSERT_TRUE(WriteTextFile(inputs, "0x0\n"));
    ASSERT_TRUE(logger.WaitForLog("TarnwickLoggerStateManager DetectBackwardFlow [1] was detected.")) << box.ReadLog();
    ASSERT_TRUE(logger.WaitForLog("DI/DO output contact changed [2-OFF].")) << box.ReadLog();
    EXPECT_TRUE(Contains(box.ReadLog(), "Backward Flow State changed [0] -> [1]")) << box.ReadLog();

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

    const std::string text = ReadTextFile(record);
    for (const std::string line : {"started 0\n", "callback 0\n", "start_argument 0x000f000f\n", "inputs 0x0000\n",
                                   "call ctif_set_callback 0 0 0\ncall ctif_start 983055 0 0\n",
                                   "call ctif_remove_callback 0 0 0\ncall ctif_stop 0 0 0\n"})
        EXPECT_TRUE(Contains(text, line)) << line << "in\n" << text;
    std::string missing;
    EXPECT_TRUE(InOrder(box.ReadLog(), {"LoggerManager StopLogging", "LoggerManager Kill"}, &missing)) << missing;
}

// Polls until the log holds text at least count times.
bool WaitForLogCount(const LoggerBox& box, const std::string& text, std::size_t count)
{
    for (int waited = 0; waited <= 60000; waited += 50) {
        if (Count(box.ReadLog(), text) >= count)
            return true;
        Poco::Thread::sleep(50);
    }
    return false;
}

// On a full disk the status rows whose insert failed were held in memory
// and written only at the next insert or read: once space came back, a
// SIGTERM before either lost them.
TEST(LoggerContacts, ContactChangesHeldWhileTheStatusLogTookNoWritesAreWrittenAtTheStop)
{
    constexpr int kChanges = 6;
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSettingValidAllDay("config/SystemSetting.xml"));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    const std::string inputs = box.Path("/ctif_inputs");
    ASSERT_TRUE(WriteTextFile(inputs, "0x2\n"));
    ScopedContactFiles files(inputs, box.Path("/ctif_record"));

    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    const std::string changed = "DI/DO output contact changed [2-";
    ASSERT_TRUE(WaitForLogCount(box, changed, 1)) << box.ReadLog();
    const std::string folder = box.HomeDirectory() + "/Database/StatusLog";
    const std::vector<std::string> days = ListFiles(folder);
    ASSERT_EQ(1u, days.size());
    const std::string file = folder + "/" + days.front();
    const std::string contactRows = "SELECT COUNT(*) FROM status_log WHERE errorLevel = '3'";
    ASSERT_EQ("1", Sqlite(file, contactRows));

    {
        // The file takes no rows, as on a full disk, while the input changes.
        RefusedInserts refused(file, "status_log");
        for (int i = 1; i <= kChanges; ++i) {
            ASSERT_TRUE(WriteTextFile(inputs, i % 2 == 1 ? "0x0\n" : "0x2\n"));
            ASSERT_TRUE(WaitForLogCount(box, changed, 1 + static_cast<std::size_t>(i))) << box.ReadLog();
        }
        ASSERT_EQ("1", Sqlite(file, contactRows));
        ASSERT_TRUE(Contains(box.ReadLog(), "InsertStatusLogData error. [")) << box.ReadLog();
    }
    // Space is back; the logger is stopped before any other row comes.
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

    EXPECT_EQ(std::to_string(1 + kChanges), Sqlite(file, contactRows)) << box.ReadLog();
    EXPECT_EQ("ON\nOFF\nON\nOFF\nON\nOFF\nON",
              Sqlite(file, "SELECT errorDetail FROM status_log WHERE errorLevel = '3' ORDER BY rowid"));
    EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
}


// A small tmpfs mounted at a folder while it lives (root only).
class ScopedTmpfs
{
public:
    ScopedTmpfs(std::string folder, const std::string& size) : folder_(std::move(folder))
    {
        Poco::File(folder_).createDirectories();
        mounted_ = RunProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder_}) == 0;
    }
    ~ScopedTmpfs()
    {
        if (mounted_)
            RunProgram({"/bin/umount", "-l", folder_});
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool IsMounted() const { return mounted_; }

    // Writes a file until the file system takes no more.
    void Fill() const
    {
        const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_LE(0, fd);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

// "<c index="N" t="YYYYMMDDhhmmss">S</c>" of every contact-change request.
std::multiset<std::string> ContactKeysAtTheCloud(const FakeCloud& cloud)
{
    std::multiset<std::string> keys;
    Poco::RegularExpression record("<c index=\"([0-9]+)\" t=\"([0-9]{14})\">([01])</c>");
    for (const FakeCloud::Recorded& request : cloud.GetRequests()) {
        if (request.command != "OutputContactChanged")
            continue;
        std::string::size_type offset = 0;
        Poco::RegularExpression::MatchVec match;
        while (offset < request.body.size() && record.match(request.body, offset, match) > 0) {
            keys.insert(request.body.substr(match[1].offset, match[1].length) + "|" +
                        request.body.substr(match[2].offset, match[2].length) + "|" +
                        request.body.substr(match[3].offset, match[3].length));
            offset = match[0].offset + match[0].length;
        }
    }
    return keys;
}

// The same keys of the contact-change rows of the status-log files.
std::multiset<std::string> ContactKeysInTheStore(const std::string& folder)
{
    std::multiset<std::string> keys;
    for (const std::string& name : ListFiles(folder)) {
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".db") != 0)
            continue;
        const std::string rows = Sqlite(folder + "/" + name,
                                        "SELECT physicalId || '|' || replace(replace(replace(time, '-', ''), ' ', ''), "
                                        "':', '') || '|' || (errorDetail = 'ON') FROM status_log WHERE errorLevel = '3'");
        std::string::size_type start = 0;
        while (start < rows.size()) {
            std::string::size_type end = rows.find('\n', start);
            if (end == std::string::npos)
                end = rows.size();
            keys.insert(rows.substr(start, end - start));
            start = end + 1;
        }
    }
    return keys;
}

// On a full disk the contact sends queued behind the first summary send's
// two-minute wait on the same job channel and overflowed to the resender,
// which reads only the files; at a SIGTERM the rows held in memory were
// dropped: of 42 changes 12 reached neither the cloud nor the store.
TEST(LoggerContacts, ContactChangesOnAFullDiskReachTheCloudOrTheStatusLogOnceByTheStop)
{
    constexpr int kChanges = 40;
    LoggerBox box;
    ScopedTmpfs database(box.HomeDirectory() + "/Database", "4m");
    if (!database.IsMounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_TRUE(cloud.Start());
    ASSERT_TRUE(box.UseSystemSettingValidAllDay("config/SystemSetting.xml"));
    std::string settings = ReadTextFile(box.SystemSettingPath());
    const std::string url = "https://cloud.example.net/logger";
    ASSERT_NE(std::string::npos, settings.find(url));
    settings.replace(settings.find(url), url.size(), cloud.GetUrl());
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), settings));
    // The first summary send waits its default two minutes before the upload.
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    const std::string inputs = box.Path("/ctif_inputs");
    ASSERT_TRUE(WriteTextFile(inputs, "0x2\n"));
    ScopedContactFiles files(inputs, box.Path("/ctif_record"));

    LoggerProcess logger(box);
    // The first summary send is asked for a second after the start.
    logger.SetEnvironment("TARN_SUMMARY_SEND_INTERVAL_MS", "1000");
    ASSERT_TRUE(logger.Start());
    const std::string changed = "DI/DO output contact changed [";
    ASSERT_TRUE(WaitForLogCount(box, changed, 1)) << box.ReadLog();
    // The start's own change (input 2 on) happened before this moment.
    auto start = std::chrono::steady_clock::now();
    const std::string folder = box.HomeDirectory() + "/Database/StatusLog";
    ASSERT_TRUE(WaitFor([&] { return ContactKeysInTheStore(folder).size() == 1; }, 60)) << box.ReadLog();
    const std::size_t before = Count(box.ReadLog(), changed);
    database.Fill();

    // The two contact inputs switched one at a time (a Gray code): the same
    // input comes back to the same state only every fourth change, three
    // whole steps of 340 ms later, so every change has its own second,
    // input and state. The start's change counts as the step before the
    // first: input 2 comes on again at the third.
    const unsigned gray[] = {0, 1, 3, 2};
    for (int i = 1; i <= kChanges; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(340));
        start = std::chrono::steady_clock::now();
        const unsigned mask = gray[(3 + i) % 4];
        ASSERT_TRUE(WriteTextFile(inputs, "0x" + std::to_string(mask) + "\n"));
        ASSERT_TRUE(WaitForLogCount(box, changed, before + static_cast<std::size_t>(i))) << box.ReadLog();
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(340));
    const std::string during = box.ReadLog();
    EXPECT_TRUE(Contains(during, "InsertStatusLogData error. [")) << during;
    // The first summary send still waits.
    EXPECT_FALSE(Contains(during, "Send summary data start.")) << during;
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

    const std::string log = box.ReadLog();
    const std::size_t total = Count(log, changed);
    EXPECT_EQ(before + kChanges, total);
    const std::multiset<std::string> atCloud = ContactKeysAtTheCloud(cloud);
    const std::multiset<std::string> stored = ContactKeysInTheStore(folder);
    std::set<std::string> every(atCloud.begin(), atCloud.end());
    every.insert(stored.begin(), stored.end());
    // Every change somewhere, none twice in one place.
    EXPECT_EQ(total, every.size()) << log;
    EXPECT_EQ(atCloud.size(), std::set<std::string>(atCloud.begin(), atCloud.end()).size());
    EXPECT_EQ(stored.size(), std::set<std::string>(stored.begin(), stored.end()).size());
    EXPECT_FALSE(Contains(log, "Rows held while the store took no writes are not written. [")) << log;
    cloud.Stop();
}

} // namespace
} // namespace test
} // namespace tarn

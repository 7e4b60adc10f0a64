/*
 * Drives LoggerSettingXmlManager through real files below a temporary box root and compares three
 * views of one table: the stored text, the typed getters and the file on disk. The file at
 * SettingsPath is shared by the tests, so those that depend on it first remove or write it and
 * then construct FreshSettings, whose constructor does the load. Log captures and ReportRecorder
 * are set up just before the step whose messages they must see. The cases cover defaults, load
 * checks, saving, files that cannot be loaded, size limits and the listing for display.
 */
#include "config/logger_setting_xml_manager.h"

#include "common/file_util.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "support/test_support.h"

#include <Poco/File.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tarn {
namespace {

// Every fixed box folder of this test binary lies below a fresh temporary
// root, set before anything reads it.
[[maybe_unused]] ::testing::Environment* const g_boxRoot = test::AddBoxRootEnvironment();

// Settings read afresh from the standard file, as at the start of a run.
class FreshSettings : public LoggerSettingXmlManager
{
public:
    // The load happens inside construction, so the file must be in the state under test before the
    // object is declared. Each object has a table of its own; two of them share nothing but the
    // file.
    FreshSettings() { FinishStart(); }
};

// Records the system errors reported while it lives; `onReport` runs inside
// the report, as the real reporter would.
class ReportRecorder
{
public:
    // The reporter set here is global and the destructor clears it instead of restoring an earlier
    // one, so two recorders must not overlap: the first to be destroyed would leave the other
    // deaf.
    explicit ReportRecorder(std::function<void()> onReport = nullptr)
        : onReport_(std::move(onReport))
    {
        // The lambda keeps this, so it is set in the constructor body, once the mutex and the
        // vector exist, and taken out again in the destructor before they go.
        SystemErrorHook::SetReporter([this](SystemErrorHook::Kind kind) {
            // The callback runs before the mutex is taken. It may therefore call FileOperations or
            // Clear on this recorder, which would block for good on the non-recursive mutex if it
            // were already held.
            if (onReport_)
                onReport_();
            std::lock_guard<std::mutex> lock(mutex_);
            kinds_.push_back(kind);
        });
        // Counting starts from an empty list once the reporter is in place; a report that arrived
        // while it was being set does not count.
        Clear();
    }
    ~ReportRecorder() { SystemErrorHook::SetReporter(nullptr); }

    // Counts the reports of kind FileOperation and ignores other kinds, so an unrelated report
    // cannot upset a test that expects exactly one.
    int FileOperations()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(kinds_.begin(), kinds_.end(), SystemErrorHook::Kind::FileOperation));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kinds_.clear();
    }

private:
    std::function<void()> onReport_;
    std::mutex mutex_;
    std::vector<SystemErrorHook::Kind> kinds_;
};

std::string SettingsPath()
{
    return FileUtil::GetInstance()->GetLoggerSettingXmlPath();
}

void RemoveSettingsFile()
{
    Poco::File file(SettingsPath());
    if (file.exists())
        file.remove();
}

// Names and values go into the text as they are, without escaping, so callers must pass what is
// valid inside an element. The ASSERT leaves this helper alone: after a failed write the calling
// test goes on.
void WriteSettingsFile(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LoggerSetting>\n";
    for (const auto& entry : entries)
        text += "  <" + entry.first + ">" + entry.second + "</" + entry.first + ">\n";
    text += "</LoggerSetting>\n";
    ASSERT_TRUE(test::WriteTextFile(SettingsPath(), text));
}

// Reads what is on disk without going through a settings object, so a test can tell a value that
// was saved from one held in memory. A file that does not parse or has another root gives an empty
// map; of two elements with the same name the later one wins.
std::map<std::string, std::string> ReadSettingsFile()
{
    std::map<std::string, std::string> entries;
    XmlNodePtr root = XmlNode::ParseFile(SettingsPath());
    if (!root || root->name != "LoggerSetting")
        return entries;
    for (const auto& child : root->children)
        entries[child->name] = child->value;
    return entries;
}

// Masks off the file type and the special bits, so a plain file with owner read and write gives
// 0600. A failed stat gives 0, which cannot pass for that mode.
unsigned int FileMode(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

using IntGetter = int (LoggerSettingXmlManager::*)();
using BoolGetter = bool (LoggerSettingXmlManager::*)();

TEST(LoggerSettingXmlManagerTest, MissingFileIsWrittenFromTheDefaultsReadableByTheOwnerOnly)
{
    RemoveSettingsFile();
    FreshSettings settings;
    ASSERT_TRUE(FileUtil::Exists(SettingsPath()));
    EXPECT_EQ(FileMode(SettingsPath()), 0600u);

    std::map<std::string, std::string> file = ReadSettingsFile();
    // The table has 48 entries with a default. The device serial prefix is known to the class but
    // is not among them, so it is absent from the file and its getter returns an empty string.
    EXPECT_EQ(file.size(), 48u);
    EXPECT_EQ(file.count(kLoggerSettingDeviceSerialPrefix), 0u);
    // Compares each text in the file with the one in memory, so a default that was changed on its
    // way to the disk would show here.
    for (const auto& entry : file)
        EXPECT_EQ(settings.GetString(entry.first), entry.second) << entry.first;

    // Paths on the box carry the temporary root in front. The device XML path for SFTP does not,
    // and is expected without it.
    const std::string root = FileUtil::GetBoxRoot();
    const std::pair<std::string, std::string> texts[] = {
        {kLoggerSettingSdcardPath, root + "/media/sdcard"},
        {kLoggerSettingTarnwickWatchdogFilePath, root + "/mnt/system/check/tkwl"},
        {kLoggerSettingFirstLoadSystemSettingXmlPath, root + "/media/sdcard/marondehome/LoadSetting/SystemSetting.xml"},
        {kLoggerSettingComSocketPath, root + "/mnt/system/tkwcom/tarnwick.com"},
        {kLoggerSettingFirstUpdateSFTPDeviceXmlPath, "/firstdevicexml"},
        {kLoggerSettingLoggerLogMaxFileSize, "500KB"},
        {kLoggerSettingLoggerComLogMaxRollIndex, "12"},
    };
    for (const auto& text : texts)
        EXPECT_EQ(file[text.first], text.second) << text.first;

    // These are the numbers after the getters' conversion, which need not equal the stored text:
    // the interval after the summary is stored as "120" and returned as 120 * 1000 = 120000.
    const std::pair<IntGetter, int> ints[] = {
        {&LoggerSettingXmlManager::GetLogLevel, 1},
        {&LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval, 120000},
        {&LoggerSettingXmlManager::GetUnsentDataMaxCount, 5000},
        {&LoggerSettingXmlManager::GetOVGRInputContactNumber, 2},
        {&LoggerSettingXmlManager::GetRPRInputContactNumber, 3},
        {&LoggerSettingXmlManager::GetUPRInputContactNumber, 4},
        {&LoggerSettingXmlManager::GetSelfConsumptionPcsRateResetInterval, 60},
        {&LoggerSettingXmlManager::GetSummaryCloudSendInterval, 10},
        {&LoggerSettingXmlManager::GetSummaryDBWriteInterval, 5},
        {&LoggerSettingXmlManager::GetLoggerLogMaxBufferedSize, 4096},
        {&LoggerSettingXmlManager::GetOutputControlHistoryRetensionCycle, 365},
        {&LoggerSettingXmlManager::GetEnableRawDataLog, 0},
    };
    // The row is taken before the call: on 32-bit ARM, GCC's undefined-
    // behaviour checks of a member call through an indexed array element read
    // the index from a slot only the virtual-call branch writes.
    size_t row = 0;
    for (const auto& entry : ints) {
        EXPECT_EQ((settings.*entry.first)(), entry.second) << "row " << row;
        ++row;
    }
    EXPECT_TRUE(settings.GetEnableInfoLog());
    EXPECT_TRUE(settings.GetEnableLogBufferedIO());
    EXPECT_FALSE(settings.GetDisableTimeoutError());
    EXPECT_EQ(settings.GetDeviceSerialPrefix(), "");
}

TEST(LoggerSettingXmlManagerTest, LoadChecksPutBadValuesBackToTheirDefaults)
{
    // A bad value can be caught at two points, and the row shows which. When the load check
    // catches it, kept differs from inFile because the stored text was replaced. When the getter
    // catches it, kept equals inFile and got alone shows the fallback.
    struct Case
    {
        std::string key;
        std::string inFile;
        std::string kept;
        IntGetter getter;
        int got;
    };
    // The rows fix how numbers are read. A leading space is accepted (" 7" is 7) but a trailing
    // one is not ("7 " goes back to 12). The prefix picks the base: "010" is 8 and "0x10" is 16. A
    // number too large for int counts as bad, so "99999999999" becomes 30. Raw data roll index
    // "20" passes the load but its getter returns 12.
    const Case cases[] = {
        {kLoggerSettingApiRetryCount, "-1", "3", &LoggerSettingXmlManager::GetApiRetryCount, 3},
        {kLoggerSettingApiRetryInterval, "x", "100", &LoggerSettingXmlManager::GetApiRetryInterval, 100},
        {kLoggerSettingSummaryDataRetentionCycle, "0", "0", &LoggerSettingXmlManager::GetSummaryDataRetentionCycle, 0},
        {kLoggerSettingSutatusLogRetentionCycle, "", "90", &LoggerSettingXmlManager::GetSutatusLogRetentionCycle, 90},
        {kLoggerSettingLoggerLogMaxRollIndex, "-5", "12", &LoggerSettingXmlManager::GetLoggerLogMaxRollIndex, 12},
        {kLoggerSettingRawDataLogMaxRollIndex, "20", "20", &LoggerSettingXmlManager::GetRawDataLogMaxRollIndex, 12},
        {kLoggerSettingAfterSummaryCloudSendInterval, "301", "120",
         &LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval, 120000},
        {kLoggerSettingCloudAccessTimeout, " 7", " 7", &LoggerSettingXmlManager::GetCloudAccessTimeout, 7},
        {kLoggerSettingUnsentDataMaxCount, "010", "010", &LoggerSettingXmlManager::GetUnsentDataMaxCount, 8},
        {kLoggerSettingInfoLogMaxRollIndex, "7 ", "12", &LoggerSettingXmlManager::GetInfoLogMaxRollIndex, 12},
        {kLoggerSettingWatchdogFileUpdateInterval, "99999999999", "30",
         &LoggerSettingXmlManager::GetWatchdogFileUpdateInterval, 30},
        {kLoggerSettingOutputControlHistoryRetensionCycle, "0x10", "0x10",
         &LoggerSettingXmlManager::GetOutputControlHistoryRetensionCycle, 16},
        {kLoggerSettingOvgrRprHistoryRetensionCycle, "-365", "365",
         &LoggerSettingXmlManager::GetOvgrRprHistoryRetensionCycle, 365},
        {kLoggerSettingOVGRInputContactNumber, "0", "2", &LoggerSettingXmlManager::GetOVGRInputContactNumber, 2},
        {kLoggerSettingRPRInputContactNumber, "9", "3", &LoggerSettingXmlManager::GetRPRInputContactNumber, 3},
        {kLoggerSettingUPRInputContactNumber, "8", "8", &LoggerSettingXmlManager::GetUPRInputContactNumber, 8},
        {kLoggerSettingSelfConsumptionPcsRateResetInterval, "9", "60",
         &LoggerSettingXmlManager::GetSelfConsumptionPcsRateResetInterval, 60},
        {kLoggerSettingSummaryCloudSendInterval, "0", "0", &LoggerSettingXmlManager::GetSummaryCloudSendInterval, 10},
        {kLoggerSettingSummaryDBWriteInterval, "0", "0", &LoggerSettingXmlManager::GetSummaryDBWriteInterval, 5},
        {kLoggerSettingErrorRateLogMaxRollIndex, "-1", "12", &LoggerSettingXmlManager::GetErrorRateLogMaxRollIndex, 12},
        {kLoggerSettingLoggerLogMaxBufferedSize, "0", "4096", &LoggerSettingXmlManager::GetLoggerLogMaxBufferedSize,
         4096},
        // Keys without a load check keep what the file says.
        {kLoggerSettingLogLevel, "abc", "abc", &LoggerSettingXmlManager::GetLogLevel, 1},
        {kLoggerSettingMWChannelCloseTimeout, "-1", "-1", &LoggerSettingXmlManager::GetMWChannelCloseTimeout, 20000},
    };
    // The rows share one file and one load, so a key may appear in just one row; a second row for
    // it would put two elements of that name in the file.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Case& c : cases)
        entries.emplace_back(c.key, c.inFile);
    WriteSettingsFile(entries);
    // Taken before the load, to prove at the end that correcting values in memory leaves the file
    // byte for byte as it was, bad values included.
    const std::string before = test::ReadTextFile(SettingsPath());

    FreshSettings settings;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(settings.GetString(c.key), c.kept) << "row " << i << ": " << c.key << " [" << c.inFile << "]";
        EXPECT_EQ((settings.*c.getter)(), c.got) << "row " << i << ": " << c.key << " [" << c.inFile << "]";
    }
    // Keys the file lacks keep their defaults; loading never writes back.
    EXPECT_EQ(settings.GetString(kLoggerSettingSFTPOperationScriptPath),
              FileUtil::GetBoxRoot() + "/usr/local/etc/tarnscript/sftp_operation.sh");
    EXPECT_EQ(test::ReadTextFile(SettingsPath()), before);
}

// A log-file size that was not a size ("garbage") made the log roll at every
// line, dropping the older lines without a word.
TEST(LoggerSettingXmlManagerTest, LogFileSizesThatAreNotSizesTakeTheirDefaultsWithAWarning)
{
    // A size is a positive whole number, alone or with KB, MB or GB in either case, and spaces
    // around the parts are allowed. "500B", "1.5MB" and "2TB" fail on form, while "3GB" has the
    // right form but is too large, although "1GB" passes.
    const struct
    {
        std::string inFile;
        bool kept;
    } cases[] = {
        {"garbage", false}, {"", false},    {"0", false},      {"0KB", false},     {"-5KB", false},
        {"500B", false},    {"1.5MB", false}, {"2TB", false},  {"3GB", false},     {"500KB", true},
        {"1mb", true},      {" 2 MB ", true}, {"10240", true}, {"1GB", true},
    };
    const std::vector<std::pair<std::string, std::string (LoggerSettingXmlManager::*)()>> keys = {
        {kLoggerSettingLoggerLogMaxFileSize, &LoggerSettingXmlManager::GetLoggerLogMaxFileSize},
        {kLoggerSettingInfoLogMaxFileSize, &LoggerSettingXmlManager::GetInfoLogMaxFileSize},
        {kLoggerSettingRawDataLogMaxFileSize, &LoggerSettingXmlManager::GetRawDataLogMaxFileSize},
        {kLoggerSettingErrorRateLogMaxFileSize, &LoggerSettingXmlManager::GetErrorRateLogMaxFileSize},
    };
    // Each round writes the same value under four keys and loads again, so a check missing for one
    // of the keys shows in its own row message.
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& key : keys)
            entries.emplace_back(key.first, c.inFile);
        WriteSettingsFile(entries);

        // The warnings are written during the load, so the capture has to exist before the
        // settings object is constructed.
        test::LogCapture log(1);
        FreshSettings settings;
        const std::string text = log.Text();
        for (const auto& key : keys) {
            // An accepted size comes back exactly as written, spaces and case included: " 2 MB "
            // stays " 2 MB ". Whoever uses the getter has to parse it again.
            EXPECT_EQ((settings.*key.second)(), c.kept ? c.inFile : "500KB")
                << "row " << i << ": " << key.first << " [" << c.inFile << "]";
            const std::string warning = "[WARN] LoggerSettingXmlManager " + key.first + " value is out of range.";
            // Compares two booleans, so the check works both ways: a refused value must have its
            // warning, and an accepted one must have none.
            EXPECT_EQ(text.find(warning) != std::string::npos, !c.kept)
                << "row " << i << ": " << key.first << " [" << c.inFile << "]\n" << text;
        }
    }
    // The last round leaves its sizes in the shared file; removing it lets later tests start from
    // the defaults.
    RemoveSettingsFile();
}

// SetValue does not apply the load checks, so values that a load would replace reach the getters
// here. This shows what protects callers between a change and the next load.
TEST(LoggerSettingXmlManagerTest, GettersApplyTheirOwnFallBacksToSetValues)
{
    RemoveSettingsFile();
    FreshSettings settings;
    struct Case
    {
        std::string key;
        std::string value;
        IntGetter getter;
        int got;
    };
    // The getter's range can be wider than that of the load check: contact number "0" for OVGR is
    // returned as 0 here, while a load puts it back to 2. Limits are tried on both sides: 300
    // gives 300000, and 600 is kept where 601 gives 60. "2147483648" is one more than a 32-bit int
    // holds, so the default 5000 is returned.
    const Case cases[] = {
        {kLoggerSettingOVGRInputContactNumber, "0", &LoggerSettingXmlManager::GetOVGRInputContactNumber, 0},
        {kLoggerSettingRPRInputContactNumber, "9", &LoggerSettingXmlManager::GetRPRInputContactNumber, 3},
        {kLoggerSettingUPRInputContactNumber, "-1", &LoggerSettingXmlManager::GetUPRInputContactNumber, 4},
        {kLoggerSettingRawDataLogMaxRollIndex, "13", &LoggerSettingXmlManager::GetRawDataLogMaxRollIndex, 12},
        {kLoggerSettingRawDataLogMaxRollIndex, "12", &LoggerSettingXmlManager::GetRawDataLogMaxRollIndex, 12},
        {kLoggerSettingAfterSummaryCloudSendInterval, "0", &LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval, 0},
        {kLoggerSettingAfterSummaryCloudSendInterval, "300", &LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval,
         300000},
        {kLoggerSettingAfterSummaryCloudSendInterval, "-1", &LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval,
         120000},
        {kLoggerSettingCloudAccessTimeout, "0", &LoggerSettingXmlManager::GetCloudAccessTimeout, 20},
        {kLoggerSettingSyncDeviceSettingXmlWaitTime, "-1", &LoggerSettingXmlManager::GetSyncDeviceSettingXmlWaitTime, 30},
        {kLoggerSettingLoggerLogMaxBufferedSize, "0", &LoggerSettingXmlManager::GetLoggerLogMaxBufferedSize, 4096},
        {kLoggerSettingSelfConsumptionPcsRateResetInterval, "600",
         &LoggerSettingXmlManager::GetSelfConsumptionPcsRateResetInterval, 600},
        {kLoggerSettingSelfConsumptionPcsRateResetInterval, "601",
         &LoggerSettingXmlManager::GetSelfConsumptionPcsRateResetInterval, 60},
        {kLoggerSettingLogLevel, "7", &LoggerSettingXmlManager::GetLogLevel, 7},
        {kLoggerSettingUnsentDataMaxCount, "2147483648", &LoggerSettingXmlManager::GetUnsentDataMaxCount, 5000},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        // The rows run in order on one object, so a key used twice simply gets its new value. A
        // refused value stops the test here, since the getter would otherwise be judged on the
        // value of an earlier row.
        ASSERT_TRUE(settings.SetValue(c.key, c.value)) << "row " << i;
        EXPECT_EQ((settings.*c.getter)(), c.got) << "row " << i << ": " << c.key << " [" << c.value << "]";
    }

    struct BoolCase
    {
        std::string key;
        std::string value;
        BoolGetter getter;
        bool got;
    };
    // The switches do not treat a negative number alike: "-1" turns the info log off but leaves
    // buffered writing on. "2" counts as true, and text that is no number leaves the timeout
    // switch false.
    const BoolCase bools[] = {
        {kLoggerSettingEnableInfoLog, "0", &LoggerSettingXmlManager::GetEnableInfoLog, false},
        {kLoggerSettingEnableInfoLog, "-1", &LoggerSettingXmlManager::GetEnableInfoLog, false},
        {kLoggerSettingEnableInfoLog, "2", &LoggerSettingXmlManager::GetEnableInfoLog, true},
        {kLoggerSettingEnableLogBufferedIO, "0", &LoggerSettingXmlManager::GetEnableLogBufferedIO, false},
        {kLoggerSettingEnableLogBufferedIO, "-1", &LoggerSettingXmlManager::GetEnableLogBufferedIO, true},
        {kLoggerSettingDisableTimeoutError, "2", &LoggerSettingXmlManager::GetDisableTimeoutError, true},
        {kLoggerSettingDisableTimeoutError, "no", &LoggerSettingXmlManager::GetDisableTimeoutError, false},
    };
    for (size_t i = 0; i < sizeof(bools) / sizeof(bools[0]); ++i) {
        const BoolCase& c = bools[i];
        ASSERT_TRUE(settings.SetValue(c.key, c.value)) << "row " << i;
        EXPECT_EQ((settings.*c.getter)(), c.got) << "row " << i << ": " << c.key << " [" << c.value << "]";
    }
}

TEST(LoggerSettingXmlManagerTest, SetValueSavesEveryEntryAndANewLoadSeesIt)
{
    RemoveSettingsFile();
    FreshSettings settings;
    EXPECT_TRUE(settings.SetValue(kLoggerSettingSummaryCloudSendInterval, "15"));
    EXPECT_TRUE(settings.SetValue("CustomKey", "kept"));
    EXPECT_EQ(FileMode(SettingsPath()), 0600u);
    std::map<std::string, std::string> file = ReadSettingsFile();
    // 48 defaults plus CustomKey make 49: changing one value saves the whole table, and a key
    // unknown to the class is saved like the others.
    EXPECT_EQ(file.size(), 49u);
    EXPECT_EQ(file[kLoggerSettingSummaryCloudSendInterval], "15");

    const std::string before = test::ReadTextFile(SettingsPath());
    // An empty key or an empty value is refused before anything changes, so both the table and the
    // file stay as they were.
    EXPECT_FALSE(settings.SetValue("", "1"));
    EXPECT_FALSE(settings.SetValue(kLoggerSettingLogLevel, ""));
    EXPECT_EQ(settings.GetString(kLoggerSettingLogLevel), "1");
    EXPECT_EQ(test::ReadTextFile(SettingsPath()), before);

    // A second object loads the file by itself, so what it returns must have come from the disk
    // and not from the memory of the first.
    FreshSettings reloaded;
    EXPECT_EQ(reloaded.GetSummaryCloudSendInterval(), 15);
    EXPECT_EQ(reloaded.GetString("CustomKey"), "kept");
    // Saving from the second object must not lose the unknown key it read, or the first change
    // after a restart would drop it.
    EXPECT_TRUE(reloaded.SetValue(kLoggerSettingLogLevel, "2"));
    EXPECT_EQ(ReadSettingsFile()["CustomKey"], "kept");
}

// A save that could not write the file was reported as a success; and the
// report of that failure, coming back into the settings, must not deadlock.
TEST(LoggerSettingXmlManagerTest, SetValueReportsAFailedSaveWithoutHoldingTheLock)
{
    RemoveSettingsFile();
    FreshSettings settings;
    const std::string folder = FileUtil::GetInstance()->GetSettingsXmlDirectory();
    const std::string aside = folder + ".aside";
    // With a plain file in place of the folder, no path below it can be opened, whichever user
    // runs the test. Removing write permission would not stop root.
    Poco::File(folder).renameTo(aside);
    ASSERT_TRUE(test::WriteTextFile(folder, "a file where the folder was"));

    std::string seenInReport;
    // Reading a setting from inside the report needs the settings' own lock. If SetValue still
    // held it while reporting, this call would never return and the test would hang.
    ReportRecorder reports([&] { seenInReport = settings.GetString(kLoggerSettingLogLevel); });
    EXPECT_FALSE(settings.SetValue(kLoggerSettingLogLevel, "3"));
    EXPECT_GE(reports.FileOperations(), 1);
    // The report already sees the new value, and it stays in force afterwards: a false result from
    // SetValue here means not saved, not unchanged.
    EXPECT_EQ(seenInReport, "3");
    EXPECT_EQ(settings.GetLogLevel(), 3);

    // The file must go first, because a folder cannot be renamed onto an existing file. The last
    // SetValue then shows that saving works again and puts the level on disk back to 1.
    Poco::File(folder).remove();
    Poco::File(aside).renameTo(folder);
    EXPECT_TRUE(settings.SetValue(kLoggerSettingLogLevel, "1"));
}

// A file that fails to load must not leave half of its values behind. The level tells the outcomes
// apart: "0" can come only from valid.xml, "1" is the default.
TEST(LoggerSettingXmlManagerTest, BrokenFilesLeaveTheDefaultsInForce)
{
    RemoveSettingsFile();
    struct Case
    {
        std::string fixture;
        bool reported;
        std::string logLevel;
    };
    const Case cases[] = {
        {"truncated.xml", true, "1"},
        {"wrong_root.xml", true, "1"},
        {"external_entity.xml", true, "1"},
        {"valid.xml", false, "0"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        FreshSettings settings;
        // Declared after the settings object, so reports from its start are not counted and what
        // remains belongs to LoadFrom.
        ReportRecorder reports;
        settings.LoadFrom(test::FixturePath("logger_setting/" + c.fixture));
        EXPECT_EQ(reports.FileOperations() > 0, c.reported) << "row " << i << ": " << c.fixture;
        EXPECT_EQ(settings.GetString(kLoggerSettingLogLevel), c.logLevel) << "row " << i << ": " << c.fixture;
        EXPECT_EQ(settings.GetSFTPPass(), "qova") << "row " << i << ": " << c.fixture;
    }

    FreshSettings settings;
    settings.LoadFrom(test::FixturePath("logger_setting/valid.xml"));
    // The values from the file include a key without a default. The serial prefix still reads as
    // empty.
    EXPECT_EQ(settings.GetSummaryCloudSendInterval(), 15);
    EXPECT_EQ(settings.GetString("CustomKey"), "kept");
    EXPECT_EQ(settings.GetString(kLoggerSettingDeviceSerialPrefix), "");
}

// The files kept aside next to the settings file.
std::vector<std::string> KeptAside()
{
    std::vector<std::string> kept;
    // Run on its own, the test may find no settings folder made yet.
    if (!FileUtil::Exists(FileUtil::GetInstance()->GetSettingsXmlDirectory()))
        return kept;
    const std::string name = FileUtil::GetFileName(SettingsPath()) + LoggerSettingXmlManager::kKeptAsideInfix;
    for (const std::string& file : FileUtil::ListDirectory(FileUtil::GetInstance()->GetSettingsXmlDirectory())) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: the settings file itself lacks the infix and is not listed.
        if (file.rfind(name, 0) == 0)
            kept.push_back(FileUtil::GetInstance()->GetSettingsXmlDirectory() + "/" + file);
    }
    return kept;
}

// unlink removes a link itself and not what it points to, which matters because one of the kept
// files is a link to a device.
void RemoveKeptAside()
{
    for (const std::string& path : KeptAside())
        ::unlink(path.c_str());
}

// A settings file the loader refused was left in place, and the next change
// of any setting wrote the defaults over it: the operator's settings were
// gone for good. Now it is kept aside, at the start and at a later load.
TEST(LoggerSettingXmlManagerTest, AnUnreadableSettingsFileIsKeptAsideBeforeAnythingIsSaved)
{
    // Well-formed XML with kMaxFileSize spaces inside the root; the tags around them push it past
    // the limit, so size is the sole ground for refusing it.
    const std::string oversize = "<LoggerSetting><SFTPServerURL>sftp.operator</SFTPServerURL>" +
                                 std::string(XmlNode::kMaxFileSize, ' ') + "</LoggerSetting>\n";
    struct Case
    {
        const char* what;
        std::string text; // empty: a link to /dev/zero
        bool atStart;
    };
    const Case cases[] = {
        {"truncated, at the start", "<LoggerSetting><LogLevel>0</Log", true},
        {"too large to load, at the start", oversize, true},
        {"a device, at the start", "", true},
        {"wrong root, at a later load", "<Other><LogLevel>0</LogLevel></Other>", false},
        {"too large to load, at a later load", oversize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsFile();
        RemoveKeptAside();
        if (c.text.empty())
            ASSERT_EQ(::symlink("/dev/zero", SettingsPath().c_str()), 0);
        else
            ASSERT_TRUE(test::WriteTextFile(SettingsPath(), c.text));
        // For a later load the object has to start without meeting the bad file. It is moved out
        // of the way, the start writes a file of defaults in its place, and the rename back
        // replaces that one.
        std::unique_ptr<FreshSettings> later;
        if (!c.atStart) {
            Poco::File(SettingsPath()).renameTo(SettingsPath() + ".hold");
            later = std::make_unique<FreshSettings>();
            Poco::File(SettingsPath() + ".hold").renameTo(SettingsPath());
        }
        // Capture and recorder are set up after the preparatory start and before the load under
        // test, so the single report expected below belongs to that load.
        test::LogCapture log;
        ReportRecorder reports;
        std::unique_ptr<FreshSettings> atStart;
        if (c.atStart)
            atStart = std::make_unique<FreshSettings>();
        else
            later->Load();
        LoggerSettingXmlManager& settings = c.atStart ? *atStart : *later;
        EXPECT_EQ(reports.FileOperations(), 1);
        // This is the default server, so nothing was taken over from the refused file, even though
        // the oversize text does hold a server entry.
        EXPECT_EQ(settings.GetSFTPServerURL(), "192.168.100.10");
        const std::vector<std::string> kept = KeptAside();
        ASSERT_EQ(kept.size(), 1u);
        // Once the bad file has been moved, its old place stays empty. No defaults are written
        // there until a setting changes.
        EXPECT_FALSE(FileUtil::Exists(SettingsPath()));
        const std::string& text = log.Text();
        EXPECT_NE(text.find("[ERROR] LoggerSettingXmlManager Unreadable settings file kept aside. file:[" +
                            SettingsPath() + "] kept:[" + kept[0] + "]"),
                  std::string::npos)
            << text;

        // A later change writes a new file and leaves the kept one as it was
        // (a link is moved as the link).
        EXPECT_TRUE(settings.SetValue("HcAfter", "1"));
        EXPECT_EQ(ReadSettingsFile()["HcAfter"], "1");
        // The later save must neither move a second file aside nor rename the first: the list
        // still holds the same single path.
        EXPECT_EQ(KeptAside(), kept);
        if (c.text.empty()) {
            // readlink adds no terminating zero. The buffer starts as zeros and one byte is held
            // back, so the result is a valid string.
            char target[64] = {};
            EXPECT_GT(::readlink(kept[0].c_str(), target, sizeof(target) - 1), 0);
            EXPECT_STREQ(target, "/dev/zero");
        } else {
            // Comparing inside EXPECT_TRUE keeps a failure from printing the whole oversize text
            // twice.
            EXPECT_TRUE(test::ReadTextFile(kept[0]) == c.text);
        }
    }
    RemoveKeptAside();
    RemoveSettingsFile();
}

// When no name of its own is free, the unreadable file stays where it is and
// nothing is written over it for the rest of the run.
TEST(LoggerSettingXmlManagerTest, AnUnreadableFileThatCannotBeKeptAsideIsNeverWrittenOver)
{
    RemoveSettingsFile();
    RemoveKeptAside();
    const std::string broken = "<LoggerSetting><SFTPServerURL>sftp.operator</SFTP";
    ASSERT_TRUE(test::WriteTextFile(SettingsPath(), broken));
    // Every name the next few seconds could give is taken.
    const Poco::Timestamp now;
    // A name is the settings path, the infix and the time to the second, followed by "-1" to "-99"
    // when it is taken. That makes 100 names a second, or 500 files for the five seconds in which
    // the start must fall.
    for (int second = 0; second < 5; ++second) {
        const std::string stem = SettingsPath() + LoggerSettingXmlManager::kKeptAsideInfix +
                                 TimeStamp(now + Poco::Timespan(second, 0)).ToCompactString();
        ASSERT_TRUE(test::WriteTextFile(stem, "taken"));
        for (int n = 1; n < 100; ++n)
            ASSERT_TRUE(test::WriteTextFile(stem + "-" + std::to_string(n), "taken"));
    }
    test::LogCapture log;
    FreshSettings settings;
    // Both ways to save must refuse, the one through a change and the direct one; otherwise either
    // of them could replace the operator's text with defaults.
    EXPECT_FALSE(settings.SetValue(kLoggerSettingLogLevel, "2"));
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(test::ReadTextFile(SettingsPath()), broken);
    EXPECT_NE(log.Text().find("[ERROR] LoggerSettingXmlManager Unreadable settings file could not be kept aside; it "
                              "is not written. file:[" + SettingsPath() + "]"),
              std::string::npos)
        << log.Text();
    RemoveKeptAside();
    RemoveSettingsFile();
}

// 270 unknown keys of 16300 bytes each made a file of 4.45 MB that the
// loader refused at the next start.
TEST(LoggerSettingXmlManagerTest, WhatASaveAddsStaysWithinWhatTheLoaderReads)
{
    RemoveSettingsFile();
    FreshSettings settings;
    // The worst case for unknown keys is the greatest number of them, each with the longest value.
    // The two limits belong together: raising either makes the file larger, and the check of its
    // size further down guards that.
    const std::string longest(LoggerSettingXmlManager::kMaxUnknownValueLength, 'v');
    for (std::size_t i = 0; i < LoggerSettingXmlManager::kMaxUnknownKeys; ++i)
        ASSERT_TRUE(settings.SetValue("HcGrow" + std::to_string(i), longest)) << i;
    const std::string full = test::ReadTextFile(SettingsPath());

    test::LogCapture log;
    struct Case
    {
        const char* what;
        std::string key;
        std::string value;
        bool taken;
    };
    // The refused rows hit different limits: the number of unknown keys, the size of the file and
    // the length of one unknown value. The "&" row is measured after escaping: kMaxFileSize / 4
    // characters of five bytes each ("&amp;") come to 1.25 times the limit. The last two rows must
    // still pass with the table full, since they add no key.
    const Case cases[] = {
        {"one more key without a default", "HcGrowMore", "1", false},
        {"a known key's value past the loader's limit", kLoggerSettingDeviceSerialPrefix,
         std::string(XmlNode::kMaxFileSize, 'p'), false},
        {"a value that escapes past the limit", kLoggerSettingDeviceSerialPrefix,
         std::string(XmlNode::kMaxFileSize / 4, '&'), false},
        {"an unknown key's value one byte too long", "HcGrow0", longest + "v", false},
        {"an unknown key already there, changed", "HcGrow0", "short", true},
        {"a known key", kLoggerSettingLogLevel, "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = test::ReadTextFile(SettingsPath());
        EXPECT_EQ(settings.SetValue(c.key, c.value), c.taken);
        if (!c.taken) {
            // A refusal must leave no trace on disk or in memory. A value that stayed in the table
            // would go into the file with the next accepted change.
            EXPECT_EQ(test::ReadTextFile(SettingsPath()), before);
            EXPECT_NE(settings.GetString(c.key), c.value);
        } else {
            EXPECT_EQ(ReadSettingsFile()[c.key], c.value);
        }
    }
    EXPECT_NE(log.Text().find("[WARN] LoggerSettingXmlManager Setting refused, too many keys without a default. "
                              "key:[HcGrowMore] length:[1]"),
              std::string::npos)
        << log.Text();
    // Checks the file as it was with all unknown keys at their longest, before the rows above
    // shortened one of them.
    EXPECT_LE(full.size(), XmlNode::kMaxFileSize);

    // The file loads whole.
    FreshSettings reloaded;
    // This name needs kMaxUnknownKeys to be at least 64, as the keys are numbered from 0. It shows
    // that the end of a full file is read as well as its beginning.
    EXPECT_EQ(reloaded.GetString("HcGrow63"), longest);
    EXPECT_EQ(reloaded.GetString("HcGrow0"), "short");
    EXPECT_EQ(reloaded.GetLogLevel(), 2);
    RemoveSettingsFile();
}

// A settings file linked to /dev/zero ended the start with std::bad_alloc.
TEST(LoggerSettingXmlManagerTest, DevicesAndOversizeFilesAreBrokenFilesLeftUntouched)
{
    test::TempDir dir;
    const std::string oversize = dir / "oversize.xml";
    // The settings come first and are valid, with the excess as spaces after the root. A loader
    // that read only up to its limit would find level 0, so the default 1 shows that the file was
    // refused as a whole.
    const std::string text = "<LoggerSetting><LogLevel>0</LogLevel></LoggerSetting>\n" +
                             std::string(XmlNode::kMaxFileSize, ' ');
    ASSERT_TRUE(test::WriteTextFile(oversize, text));
    // A device like this reports a size of 0 yet never stops giving bytes, so a check of the
    // reported size would not be enough.
    const std::string zero = dir / "zero.xml";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);

    for (const std::string& path : {oversize, zero}) {
        FreshSettings settings;
        ReportRecorder reports;
        // LoadFrom is given a path other than the standard one. The bad file is reported but stays
        // where it is, unlike a bad file at SettingsPath, which is moved aside.
        settings.LoadFrom(path);
        EXPECT_EQ(reports.FileOperations(), 1) << path;
        EXPECT_EQ(settings.GetLogLevel(), 1) << path;
    }
    EXPECT_EQ(test::ReadTextFile(oversize), text);
    char target[64] = {};
    EXPECT_GT(::readlink(zero.c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "/dev/zero");
}

TEST(LoggerSettingXmlManagerTest, LoadFromAMissingFileSavesToTheStandardPath)
{
    RemoveSettingsFile();
    test::TempDir dir;
    FreshSettings settings;
    // The start has just written the standard file. Removing it once more means that the file
    // found below can come only from LoadFrom.
    RemoveSettingsFile();
    settings.LoadFrom(dir / "none.xml");
    EXPECT_TRUE(FileUtil::Exists(SettingsPath()));
    EXPECT_FALSE(FileUtil::Exists(dir / "none.xml"));
}

TEST(LoggerSettingXmlManagerTest, DisplayListingMasksThePassword)
{
    RemoveSettingsFile();
    FreshSettings settings;
    ASSERT_TRUE(settings.SetValue("CustomKey", "kept"));
    const LoggerSettingDisplayView entries = settings.GetDisplayEntries();
    // 48 defaults plus CustomKey. The pairs are sorted by key, so a new key appears in its place
    // and not at the end.
    EXPECT_EQ(entries.size(), 49u);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    std::map<std::string, std::string> shown(entries.begin(), entries.end());
    EXPECT_EQ(shown[kLoggerSettingSFTPPass], LoggerSettingXmlManager::kMaskedValue);
    EXPECT_EQ(shown["CustomKey"], "kept");
    EXPECT_EQ(shown[kLoggerSettingLogLevel], "1");
    // Looks through each value, not just the password's own entry, so that the password cannot
    // show up under another key either.
    for (const auto& entry : entries)
        EXPECT_EQ(entry.second.find("qova"), std::string::npos) << entry.first;
    // Masking belongs to the listing alone; the getter still returns the real password, which
    // callers need.
    EXPECT_EQ(settings.GetSFTPPass(), "qova");
}

// The listing was copied and sorted from the whole table at every page request.
TEST(LoggerSettingXmlManagerTest, DisplayListingIsBuiltOncePerChangeAndFollowsEveryChange)
{
    RemoveSettingsFile();
    FreshSettings settings;
    const LoggerSettingDisplayView first = settings.GetDisplayEntries();
    const LoggerSettingDisplayView again = settings.GetDisplayEntries();
    ASSERT_FALSE(first.empty());
    // Nothing changed between the two reads: one listing serves both.
    EXPECT_EQ(&*first.begin(), &*again.begin());

    // Copies a view into a map, so its content can be looked up by key and compared later with
    // what the same view then shows.
    const auto shown = [](const LoggerSettingDisplayView& view) {
        return std::map<std::string, std::string>(view.begin(), view.end());
    };
    // The file was removed, so this is the default level, to which SetDefaults must return. The
    // other value is chosen to differ from it, or the first change would change nothing.
    const std::string level = shown(first).at(kLoggerSettingLogLevel);
    const std::string other = level == "3" ? "2" : "3";
    struct Change
    {
        const char* what;
        std::function<void()> change;
        std::string key;
        std::string expected;
    };
    // The order counts: SetDefaults is judged by the level which the first row moved away from its
    // default. The value "v<1>" has a character that XML must escape, and the listing has to show
    // it unescaped.
    const std::vector<Change> changes = {
        {"SetValue of a known key", [&] { ASSERT_TRUE(settings.SetValue(kLoggerSettingLogLevel, other)); },
         kLoggerSettingLogLevel, other},
        {"SetValue of a new key", [&] { ASSERT_TRUE(settings.SetValue("ViewKey", "v<1>")); }, "ViewKey", "v<1>"},
        {"SetDefaults", [&] { settings.SetDefaults(); }, kLoggerSettingLogLevel, level},
        {"LoadFrom a file", [&] {
             WriteSettingsFile({{kLoggerSettingApiRetryCount, "7"}});
             settings.LoadFrom(SettingsPath());
         },
         kLoggerSettingApiRetryCount, "7"},
        {"a new password, masked", [&] { ASSERT_TRUE(settings.SetValue(kLoggerSettingSFTPPass, "zeta")); },
         kLoggerSettingSFTPPass, LoggerSettingXmlManager::kMaskedValue},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        // This view is held across the change. While it keeps its listing alive, a new one cannot
        // be given the same address, which makes the address comparison at the end of the loop
        // meaningful.
        const LoggerSettingDisplayView before = settings.GetDisplayEntries();
        const std::map<std::string, std::string> shownBefore = shown(before);
        c.change();
        const LoggerSettingDisplayView after = settings.GetDisplayEntries();
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << "row " << i << " " << c.what;
        EXPECT_EQ(shown(after)[c.key], c.expected) << "row " << i << " " << c.what;
        // A listing taken before the change still shows the table as it was.
        EXPECT_EQ(shown(before), shownBefore) << "row " << i << " " << c.what;
        EXPECT_NE(&*before.begin(), &*after.begin()) << "row " << i << " " << c.what;
    }
    // The view from the very beginning still shows the old level and no ViewKey after five
    // changes, so holding a view for long does not let later changes through.
    EXPECT_EQ(shown(first).at(kLoggerSettingLogLevel), level);
    EXPECT_EQ(shown(first).count("ViewKey"), 0u);
    for (const auto& entry : settings.GetDisplayEntries())
        EXPECT_EQ(entry.second.find("zeta"), std::string::npos) << entry.first;
    // The rows left a new password and retry count in the table and the shared file. Defaults
    // alone would change memory only, so they are saved as well.
    settings.SetDefaults();
    settings.Save();
}

// The first call creates the instance from whatever the file then holds, and later calls return
// that same one. The value checked is a path that no test here changes, so it does not depend on
// which test ran before.
TEST(LoggerSettingXmlManagerTest, SingletonStartsFromTheFileOnce)
{
    LoggerSettingXmlManager* first = LoggerSettingXmlManager::GetInstance();
    EXPECT_EQ(LoggerSettingXmlManager::GetInstance(), first);
    EXPECT_TRUE(FileUtil::Exists(SettingsPath()));
    EXPECT_EQ(first->GetSdcardPath(), FileUtil::GetBoxRoot() + "/media/sdcard");
}

} // namespace
} // namespace tarn

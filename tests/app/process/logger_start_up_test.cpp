#include "app/process/logger_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::string kSettingsFixture = "config/SystemSetting.xml";
const std::string kAbnormalRestart = "Error detect. error level[8] error code[AbnormalRestart]";
const std::string kVersionReport = "CloudSyncController Application version not sent, cloud link not usable.";

// Runs one start and stop of the logger in the box; the log of the run.
std::string RunOnce(const LoggerBox& box)
{
    LoggerProcess logger(box);
    int exitCode = -1;
    EXPECT_TRUE(logger.RunUntilSignal(SIGTERM, &exitCode)) << logger.ConsoleOutput();
    EXPECT_EQ(0, exitCode);
    return box.ReadLog();
}

TEST(LoggerStartUp, BootStatusReportsEachUpdateOutcome)
{
    const struct {
        const char* bootStatus;   // nullptr: no boot status file
        const char* updateFailed; // nullptr: no update-failed file
        std::vector<std::string> expected;
        bool abnormalRestart;
        bool updateFailedRemains;
    } cases[] = {
        // No status file: the logger did not stop in order before.
        {nullptr, nullptr, {}, true, false},
        {"update\nV2.0.1\n", nullptr,
         {"LoggerManager Detect restart after update.", kVersionReport + " status[2] id[V2.0.1] detail[]"}, false,
         false},
        // A normal restart reports nothing.
        {"normal\nV2.0.1\n", nullptr, {}, false, false},
        // One line only: the update failed.
        {"update\n", "E1024\npackage install failed\n",
         {"LoggerManager Detect logger update failed.",
          kVersionReport + " status[3] id[E1024] detail[package install failed]"},
         false, false},
        {"\nV2.0.1\n", "E1024\n",
         {"LoggerManager Detect logger update failed.", kVersionReport + " status[3] id[E1024] detail[]"}, false,
         false},
        {"update\n", nullptr, {"LoggerManager Fatal: update_failed file not exist."}, true, false},
        {"update\n", "  \n", {"LoggerManager Fatal: Invalid format failed_status"}, true, true},
    };

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " boot status [" + (c.bootStatus ? c.bootStatus : "none") +
                     "] update failed [" + (c.updateFailed ? c.updateFailed : "none") + "]");
        LoggerBox box;
        ASSERT_TRUE(box.UseSystemSetting(kSettingsFixture));
        if (c.bootStatus != nullptr) {
            ASSERT_TRUE(WriteTextFile(box.BootStatusPath(), c.bootStatus));
        }
        if (c.updateFailed != nullptr) {
            ASSERT_TRUE(WriteTextFile(box.UpdateFailedPath(), c.updateFailed));
        }

        std::string log = RunOnce(box);
        std::vector<std::string> ordered = {"LoggerManager Check is normal start."};
        ordered.insert(ordered.end(), c.expected.begin(), c.expected.end());
        ordered.push_back("LoggerManager Delete DB after specified period.");
        std::string missing;
        EXPECT_TRUE(InOrder(log, ordered, &missing)) << "missing in order: " << missing << "\n" << log;
        EXPECT_EQ(c.abnormalRestart, Contains(log, kAbnormalRestart)) << log;
        if (c.expected.empty() || c.abnormalRestart) {
            EXPECT_FALSE(Contains(log, kVersionReport)) << log;
        }
        EXPECT_FALSE(FileExists(box.BootStatusPath()));
        EXPECT_EQ(c.updateFailedRemains, FileExists(box.UpdateFailedPath()));
    }
}

TEST(LoggerStartUp, FirstLoadCopyIsAppliedOrWarnedAndAlwaysDeleted)
{
    std::string settings = ReadTextFile(FixturePath(kSettingsFixture));
    std::string withoutId = settings;
    withoutId.replace(withoutId.find("loggerId=\"LG00012345\""), 21, "loggerId=\"\"");

    const struct {
        std::string copy;
        bool settingsPresent; // a SystemSetting.xml before the start
        std::vector<std::string> expected;
    } cases[] = {
        {settings, false,
         {"LoggerManager Load first SystemSetting.xml start.", "LoggerManager Load first SystemSetting.xml Success.",
          "LoggerManager Update SystemSetting.xml Succes.", "LoggerManager Delete first load SystemSetting.xml Success.",
          "LoggerManager Load SystemSetting.xml", "LoggerManager StartLogging. Summary interval [5]"}},
        // A copy that cannot be read is not applied; the settings in place
        // stay in use.
        {"<logger", true,
         {"LoggerManager Load first SystemSetting.xml start.",
          "LoggerManager Failed to read the file to be read at the initial startup. [",
          "LoggerManager Delete first load SystemSetting.xml Success.", "LoggerManager Load SystemSetting.xml",
          "LoggerManager StartLogging. Summary interval [5]"}},
        // Cloud cooperation without a logger id: the copy is sent to the
        // cloud, which is not reachable here.
        {withoutId, false,
         {"LoggerManager Update SystemSetting.xml Succes.", "LoggerManager Send SystemSetting.xml to cloud.",
          "CloudSyncController Send SystemSetting.xml to server failed.",
          "LoggerManager Could not send SystemSetting.xml to the cloud.",
          "LoggerManager Delete first load SystemSetting.xml Success.", "LoggerManager Load SystemSetting.xml",
          "LoggerManager Send SystemSetting.xml to HVCS...", "LoggerManager Send SystemSetting.xml to HVCS   result [0]",
          "LoggerManager StartLogging. Summary interval [5]"}},
    };

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        LoggerBox box;
        if (c.settingsPresent) {
            ASSERT_TRUE(box.UseSystemSetting(kSettingsFixture));
        }
        ASSERT_TRUE(WriteTextFile(box.FirstLoadPath(), c.copy));

        std::string log = RunOnce(box);
        std::string missing;
        EXPECT_TRUE(InOrder(log, c.expected, &missing)) << "missing in order: " << missing << "\n" << log;
        EXPECT_FALSE(FileExists(box.FirstLoadPath()));
        EXPECT_TRUE(FileExists(box.SystemSettingPath()));
        // A start with a first-load copy skips the boot-status check.
        EXPECT_FALSE(Contains(log, "Check is normal start.")) << log;
        EXPECT_FALSE(Contains(log, kAbnormalRestart)) << log;
    }
}

} // namespace
} // namespace test
} // namespace tarn

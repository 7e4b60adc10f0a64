/*
 * Runs the logger as a real process in a box of files and checks how it starts up. Each test
 * writes settings and marker files into a LoggerBox, runs the logger to an orderly stop, then
 * compares the log, the files left behind and, where a FakeCloud stands in, the requests it
 * recorded. The cloud has to be started before the settings are written, because its URL is put
 * into them. The download test also kills one logger in mid-transfer before a second start in the
 * same box.
 */
#include "app/process/demo_plant.h"
#include "app/process/lan_client.h"
#include "app/process/logger_process.h"
#include "common/file_util.h"
#include "common/xml_node.h"
#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::string kSettingsFixture = "config/SystemSetting.xml";
// This and the logger id below must match the fixture's text exactly: Replaced searches for them
// literally and fails the test when they are absent.
const std::string kFixtureUrl = "https://cloud.example.net/logger";
const std::string kFixtureLoggerId = "loggerId=\"LG00012345\"";
// Checked for presence in some cases and for absence in others, so it has to follow the logger's
// wording; after a change of wording the absence checks alone would still pass.
const std::string kAbnormalRestart = "Error detect. error level[8] error code[AbnormalRestart]";
const std::string kUpdateApplicationResponse = "UpdateApplicationResponse";

// Runs one start and stop of the logger in the box; the log of the run.
std::string RunOnce(const LoggerBox& box)
{
    LoggerProcess logger(box);
    // Starts at -1 so that a run which never sets the exit code cannot pass the check for 0. The
    // checks are EXPECT because ASSERT macros need a function returning void.
    int exitCode = -1;
    EXPECT_TRUE(logger.RunUntilSignal(SIGTERM, &exitCode)) << logger.ConsoleOutput();
    EXPECT_EQ(0, exitCode);
    // Read after the logger has exited, so the lines written while stopping are included.
    return box.ReadLog();
}

// Replaces the first occurrence only. When the text is not found the test is marked failed and the
// input comes back unchanged, so the caller still runs on.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The settings fixture, talking to the cloud at url.
std::string FixtureSettings(const std::string& url)
{
    return Replaced(ReadTextFile(FixturePath(kSettingsFixture)), kFixtureUrl, url);
}

// Starts the cloud stand-in answering "ReceiveConfig" with the fixture's
// settings under the identity "LG-CLOUD-7"; its files go into dir.
void AnswerWithHeldIdentity(FakeCloud& cloud, const TempDir& dir)
{
    ASSERT_TRUE(cloud.Start());
    const std::string held = Replaced(FixtureSettings(cloud.GetUrl()), kFixtureLoggerId, "loggerId=\"LG-CLOUD-7\"");
    // Cuts everything before the root element, since an XML declaration may not stand inside
    // another document. The settings can then be nested in responseData.
    const std::string heldTree = held.substr(held.find("<logger"));
    ASSERT_TRUE(WriteTextFile(dir / "reply.xml", "<?xml version=\"1.0\"?>\n<commandResponse id=\"1\"><status>SUCCESS"
                                                 "</status><responseData>" + heldTree + "</responseData></commandResponse>"));
    // The rule refers to the reply file by name, so both files are written to the same folder
    // before the rules are loaded.
    ASSERT_TRUE(WriteTextFile(dir / "rules", "ReceiveConfig reply reply.xml\n"));
    // The reply names the cloud's own address, so the rules follow its start.
    FakeCloud::Rules rules;
    std::string error;
    ASSERT_TRUE(FakeCloud::LoadRules(dir / "rules", rules, &error)) << error;
    for (const auto& rule : rules)
        cloud.SetRule(rule.first, rule.second);
}

// The "status" (with its "id") and "detail" texts of each version report
// the cloud received, as "status|id|detail".
std::vector<std::string> VersionReports(const FakeCloud& cloud)
{
    std::vector<std::string> reports;
    for (const FakeCloud::Recorded& recorded : cloud.GetRequests()) {
        if (recorded.command != kUpdateApplicationResponse)
            continue;
        const XmlNodePtr request = XmlNode::ParseText(recorded.body, nullptr, false);
        const XmlNode* data = request ? request->GetPath("requestData") : nullptr;
        const XmlNode* status = data != nullptr ? data->GetPath("status") : nullptr;
        // A body that does not parse, or one without requestData or status, still adds an entry,
        // so a broken report shows up as a mismatch instead of vanishing. A status 2 with id
        // V2.0.1 and no detail text gives "2|V2.0.1|".
        reports.push_back(status == nullptr ? "unreadable"
                                            : status->value + "|" + status->GetAttribute("id") + "|" +
                                                  data->GetChildValue("detail"));
    }
    return reports;
}

// Covers the pairs of boot status and update-failed files. The boot status file must be gone after
// each run, whatever the outcome, so that it cannot influence a later start.
TEST(LoggerStartUp, BootStatusReportsEachUpdateOutcome)
{
    // One cloud serves all cases and its recorded requests add up, which is why each case looks
    // only at the reports added by its own run.
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_TRUE(cloud.Start());
    const struct {
        const char* bootStatus;   // nullptr: no boot status file
        const char* updateFailed; // nullptr: no update-failed file
        std::vector<std::string> expected;
        std::vector<std::string> reports; // status|id|detail
        bool abnormalRestart;
        // False both when the file was consumed and when there was none; only the last case, whose
        // file holds just blanks, expects it to stay.
        bool updateFailedRemains;
    } cases[] = {
        // No status file: the logger did not stop in order before.
        {nullptr, nullptr, {}, {}, true, false},
        {"update\nV2.0.1\n", nullptr, {"LoggerManager Detect restart after update."}, {"2|V2.0.1|"}, false, false},
        // A normal restart reports nothing.
        {"normal\nV2.0.1\n", nullptr, {}, {}, false, false},
        // One line only: the update failed.
        {"update\n", "E1024\npackage install failed\n", {"LoggerManager Detect logger update failed."},
         {"3|E1024|package install failed"}, false, false},
        {"\nV2.0.1\n", "E1024\n", {"LoggerManager Detect logger update failed."}, {"3|E1024|"}, false, false},
        {"update\n", nullptr, {"LoggerManager Fatal: update_failed file not exist."}, {}, true, false},
        {"update\n", "  \n", {"LoggerManager Fatal: Invalid format failed_status"}, {}, true, true},
    };

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " boot status [" + (c.bootStatus ? c.bootStatus : "none") +
                     "] update failed [" + (c.updateFailed ? c.updateFailed : "none") + "]");
        // A new box for each case keeps marker files and logs of one run out of the next.
        LoggerBox box;
        ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), FixtureSettings(cloud.GetUrl())));
        if (c.bootStatus != nullptr) {
            ASSERT_TRUE(WriteTextFile(box.BootStatusPath(), c.bootStatus));
        }
        if (c.updateFailed != nullptr) {
            ASSERT_TRUE(WriteTextFile(box.UpdateFailedPath(), c.updateFailed));
        }

        // The number of reports so far marks where this case's own begin. Case 1 adds one report,
        // so case 2 starts with 1 and expects nothing after it.
        const size_t before = VersionReports(cloud).size();
        std::string log = RunOnce(box);
        std::vector<std::string> ordered = {"LoggerManager Check is normal start."};
        // The case's lines must come between the normal-start check and the database clean-up.
        // With an empty list only those two outer lines are required.
        ordered.insert(ordered.end(), c.expected.begin(), c.expected.end());
        ordered.push_back("LoggerManager Delete DB after specified period.");
        std::string missing;
        EXPECT_TRUE(InOrder(log, ordered, &missing)) << "missing in order: " << missing << "\n" << log;
        EXPECT_EQ(c.abnormalRestart, Contains(log, kAbnormalRestart)) << log;
        const std::vector<std::string> reports = VersionReports(cloud);
        EXPECT_EQ(c.reports, std::vector<std::string>(reports.begin() + static_cast<long>(before), reports.end()));
        EXPECT_FALSE(Contains(log, "Send application version failed.")) << log;
        EXPECT_FALSE(FileExists(box.BootStatusPath()));
        EXPECT_EQ(c.updateFailedRemains, FileExists(box.UpdateFailedPath()));
    }
}

// Cloud cooperation on and no logger id: the start-up takes the identity
// the cloud answers with, reports the versions and fetches the definitions.
TEST(LoggerStartUp, MissingIdentityIsTakenFromTheCloud)
{
    // Declared before the cloud and so destroyed after it: the reply file outlasts the server that
    // answers with it.
    TempDir dir;
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_NO_FATAL_FAILURE(AnswerWithHeldIdentity(cloud, dir));
    const std::string withoutId = Replaced(FixtureSettings(cloud.GetUrl()), kFixtureLoggerId, "loggerId=\"\"");

    LoggerBox box;
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), withoutId));
    const std::string log = RunOnce(box);
    std::string missing;
    EXPECT_TRUE(InOrder(log,
                        {"LoggerManager Send SystemSetting.xml to HVCS...",
                         "CloudSyncController Download device xml from server... SUCCESS",
                         "LoggerManager Send SystemSetting.xml to HVCS   result [1]",
                         "LoggerManager StartLogging. Summary interval [5]"},
                        &missing))
        << "missing in order: " << missing << "\n" << log;
    // Reads the settings back from disk, which shows that the identity was saved and not just used
    // in memory.
    const XmlNodePtr file = XmlNode::ParseFile(box.SystemSettingPath(), nullptr, false);
    ASSERT_TRUE(file);
    EXPECT_EQ("LG-CLOUD-7", file->GetAttribute("loggerId"));
    EXPECT_EQ("PL00006789", file->GetAttribute("plantId"));
    std::vector<std::string> commands;
    for (const FakeCloud::Recorded& recorded : cloud.GetRequests())
        commands.push_back(recorded.command);
    // Stops the test here if fewer than two requests came, as the next lines index into the list.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ("ReceiveConfig", commands[0]);
    EXPECT_EQ(kUpdateApplicationResponse, commands[1]);
    // Exactly one report, whose status element exists but has empty text, id and detail; a missing
    // element would give "unreadable" instead.
    EXPECT_EQ((std::vector<std::string>{"||"}), VersionReports(cloud));
}

// A folder download cut by a kill left its hidden ".DeviceXML.transfer-"
// folder, and the copy finished into it after the logger was gone.
TEST(LoggerStartUp, AKilledFolderDownloadLeavesNoTransferAfterTheNextStart)
{
    TempDir dir;
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_NO_FATAL_FAILURE(AnswerWithHeldIdentity(cloud, dir));
    const std::string url = cloud.GetUrl();

    LoggerBox box;
    const std::string script = box.Path("/usr/local/etc/tarnscript/sftp_operation.sh");
    const std::string server = InstallCopyingSftp(box, script);
    ASSERT_NE("", server);
    ASSERT_TRUE(box.WriteLoggerSetting({{"FirstUpdateSFTPDeviceXmlPath", "firstdevicexml"}}));
    ASSERT_TRUE(WriteTextFile(server + "/firstdevicexml/New.xml", ReadTextFile(FixturePath("devices/tarn_meter_tm3t_tcp.xml"))));
    // The copy would start after ten minutes: the logger is killed first.
    ASSERT_TRUE(WriteTextFile(script + ".hang", "600\n"));
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), Replaced(FixtureSettings(url), kFixtureLoggerId, "loggerId=\"\"")));
    // The hidden transfer folder is made next to the device XML folder, not inside it, so the
    // parent is the one to list.
    const std::string beside = FileUtil::GetParentDirectory(box.DeviceXmlDirectory());
    // Lists the folder anew at each call, so the same count can be taken before the kill, after it
    // and after the next start.
    const auto temporaries = [&beside] {
        size_t found = 0;
        for (const std::string& name : FileUtil::ListDirectory(beside))
            found += name.find(".transfer-") != std::string::npos ? 1 : 0;
        return found;
    };
    {
        LoggerProcess logger(box);
        ASSERT_TRUE(logger.Start());
        // A non-empty pid file shows that the script is running and the transfer is under way. It
        // also guards the conversion below, since std::stol throws on empty text.
        ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(script + ".pid").empty(); })) << box.ReadLog();
        const pid_t group = static_cast<pid_t>(std::stol(ReadTextFile(script + ".pid")));
        EXPECT_EQ(1u, temporaries());
        // SIGKILL cannot be caught, so the logger gets no chance to remove the folder itself.
        ASSERT_TRUE(logger.Signal(SIGKILL));
        int exitCode = 0;
        ASSERT_TRUE(logger.WaitForExit(&exitCode));
        // The transfer ended with the logger; its folder stays until the
        // next start.
        EXPECT_TRUE(WaitFor([&] { return !GroupIsAlive(group); }));
        EXPECT_EQ(1u, temporaries());
    }
    ::unlink((script + ".hang").c_str());
    // The hang file is removed before this start, so a copy made now is not held up for the 600
    // seconds.
    const std::string log = RunOnce(box);
    EXPECT_EQ(0u, temporaries()) << log;
    // The expected text ends at the prefix because the rest of the folder's name is not fixed by
    // the test.
    EXPECT_TRUE(Contains(log, "FileReplacement Removed a transfer's leftover. [" + beside + "/.DeviceXML.transfer-"))
        << log;
}

// The first-load copy must be deleted whether it was applied, unreadable or could not be sent on,
// and the logger must reach StartLogging in each case.
TEST(LoggerStartUp, FirstLoadCopyIsAppliedOrWarnedAndAlwaysDeleted)
{
    std::string settings = ReadTextFile(FixturePath(kSettingsFixture));
    // The edit below replaces 21 characters, the length of loggerId="LG00012345": 8 for the name,
    // 1 for the equals sign and 12 for the quoted id. A changed fixture id needs that number
    // changed too.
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
        // Where no settings existed before the start, this shows that the copy was put in their
        // place; in the unreadable case it shows that the old settings were not removed.
        EXPECT_TRUE(FileExists(box.SystemSettingPath()));
        // A start with a first-load copy skips the boot-status check.
        EXPECT_FALSE(Contains(log, "Check is normal start.")) << log;
        // No boot status file is written here, which on an ordinary start leads to this very
        // error, so its absence confirms that the check was skipped.
        EXPECT_FALSE(Contains(log, kAbnormalRestart)) << log;
    }
}

} // namespace
} // namespace test
} // namespace tarn

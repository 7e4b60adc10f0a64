#include "cloud/cloud_sync_controller.h"

#include "cloud/cloud_test_support.h"
#include "cloud/server_send_command_request.h"
#include "cloud/server_send_manager.h"
#include "common/box_fixture.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "config/xml_data_general.h"
#include "fake_cloud/fake_cloud.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {
namespace {

using Action = FakeCloud::Rule::Action;

const std::string kRemote = "/firstdevicexml";
// Must stay below kRemote, because objects at namespace scope in one file are initialised in the
// order they are defined. The text is matched letter for letter against the log, spelling
// included.
const std::string kDownloadFailed = "CloudSyncController Download DeviceXml faild. [" + kRemote + "]";
const std::string kDownloaded = "CloudSyncController Download device xml from server... SUCCESS";

// Plant settings sent to the cloud at url; empty ids leave the cloud link
// unusable.
std::string Settings(const std::string& url, const std::string& loggerId, const std::string& plantId = "PL1")
{
    // The values are pasted in without escaping. The document type row relies on this when it
    // passes an entity reference as the logger id.
    return R"(<logger loggerId=")" + loggerId + R"(" plantId=")" + plantId + R"(" serial="SN1"><general><serverUrl>)" +
           url + "</serverUrl><cloudCooperation>1</cloudCooperation></general></logger>";
}

std::string Reply(const std::string& inside)
{
    // The status is SUCCESS whatever is inside, so a row that uses this and still expects a
    // failure tests the content of the reply and not a refusal.
    return R"(<?xml version="1.0"?><commandResponse id="1"><status>SUCCESS</status>)" + inside + "</commandResponse>";
}

// from is the number of requests recorded before the step under test, which leaves out those of
// earlier rows and tests on the same cloud. If nothing was sent since, the result is empty.
std::vector<std::string> Commands(const std::vector<FakeCloud::Recorded>& recorded, std::size_t from)
{
    std::vector<std::string> commands;
    for (std::size_t i = from; i < recorded.size(); ++i)
        commands.push_back(recorded[i].command);
    return commands;
}

// Counts without overlap: "aa" is found twice in "aaaa", at 0 and at 2. part must not be empty, or
// the search position would never advance.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Returns the permission bits alone, or 0 if the file cannot be examined, which does not match the
// 0600 expected later.
unsigned int FileMode(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class CloudSyncControllerTest : public test::FakeCloudSuite
{
protected:
    void SetUp() override
    {
        // The cloud outlives the single test, so rules set by the one before would still answer.
        cloud_->ClearRules();
        logger_ = LoggerSettingXmlManager::GetInstance();
        // Saved before the first assertion, because TearDown runs even when SetUp fails and then
        // restores whatever is in saved_.
        for (const std::string* key : {&kLoggerSettingSFTPOperationScriptPath, &kLoggerSettingFirstUpdateSFTPDeviceXmlPath})
            saved_.emplace_back(*key, logger_->GetString(*key));
        script_ = dir_ / "sftp_operation.sh";
        ASSERT_TRUE(test::InstallStandIn("record_call", script_));
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingSFTPOperationScriptPath, script_));
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingFirstUpdateSFTPDeviceXmlPath, kRemote));
        settingsPath_ = FileUtil::GetInstance()->GetSystemSettingXmlPath();
    }
    void TearDown() override
    {
        // Cleared here as well, since a hook left by a test that ended early could refer to that
        // test's locals.
        XmlNode::SetBeforeRenameHook(nullptr);
        for (const auto& [key, value] : saved_)
            logger_->SetValue(key, value);
        test::RemoveFile(settingsPath_);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    // The settings in force and the file hold the same text.
    void UseSettings(const std::string& text)
    {
        // The file starts with mode 0644, so the 0600 that SynchronisationOutcomes expects after a
        // takeover differs from what was set up here.
        ASSERT_TRUE(test::WriteTextFile(settingsPath_, text));
        ::chmod(settingsPath_.c_str(), 0644);
        ASSERT_TRUE(test::LoadSettings(text));
    }

    LoggerSettingXmlManager* logger_ = nullptr;
    std::vector<std::pair<std::string, std::string>> saved_;
    test::TempDir dir_;
    std::string script_;
    std::string settingsPath_;
};

// The synchronised settings were saved, but their time zone and their
// valid-time windows stayed those of before until the next start.
TEST_F(CloudSyncControllerTest, TheCloudsZoneAndValidTimeWindowsAreInForceAfterTheSynchronisation)
{
    const std::string timedatectl = test::BoxRoot() + "/usr/bin/timedatectl";
    ASSERT_TRUE(test::InstallStandIn("record_call", timedatectl));
    const std::string url = cloud_->GetUrl();
    const auto settings = [&url](const std::string& zone, const std::string& windows) {
        return R"(<logger loggerId="LG1" plantId="PL1" serial="SN1"><general><serverUrl>)" + url +
               "</serverUrl><cloudCooperation>1</cloudCooperation><system><timezone>" + zone +
               "</timezone></system>" + windows + "</general></logger>";
    };
    const std::string window = "<errorValidTime><validTime month=\"4\"><startTime>8</startTime><endTime>17</endTime>"
                               "</validTime></errorValidTime>";
    // Both rows start from Asia/Tokyo without windows. The first changes the zone and adds one
    // window; the second sends the same values back, so the zone must not be set again, although
    // the listener is still told once.
    const struct {
        const char* what;
        std::string clouds;
        std::vector<std::string> zoneCall; // empty: not called
        std::size_t windows;               // error windows the listener was told
    } cases[] = {
        {"another zone and windows", settings("Europe/Berlin", window), {"set-timezone", "Europe/Berlin"}, 1},
        {"the same zone", settings("Asia/Tokyo", ""), {}, 0},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.what);
        ASSERT_NO_FATAL_FAILURE(UseSettings(settings("Asia/Tokyo", "")));
        // Otherwise the call recorded in the row before would count for this one.
        test::RemoveFile(timedatectl + ".args");
        cloud_->SetRule("ReceiveConfig", test::CloudRule(Action::Reply, Reply("<responseData>" + c.clouds +
                                                                                "</responseData>")));
        int told = 0;
        // A number no row expects, so a listener that is never called cannot pass for one that was
        // told of 0 windows.
        std::size_t windows = 99;
        SystemSettingXmlManager::SetGeneralListener([&](const XmlDataGeneral* general) {
            ++told;
            windows = general != nullptr ? general->GetErrorValidTimes().size() : 0;
        });
        CloudSyncController controller;
        EXPECT_TRUE(controller.SyncSystemSetting(false, false));
        // The listener holds references to told and windows, which end with this pass of the loop.
        SystemSettingXmlManager::SetGeneralListener(nullptr);
        EXPECT_EQ(1, told);
        EXPECT_EQ(c.windows, windows);
        if (c.zoneCall.empty())
            EXPECT_FALSE(FileUtil::Exists(timedatectl + ".args"));
        else
            EXPECT_EQ(c.zoneCall, test::RecordedArgs(timedatectl));
        EXPECT_EQ("", test::TreeDifference(c.clouds, test::ReadTextFile(settingsPath_)));
    }
}

TEST_F(CloudSyncControllerTest, SynchronisationOutcomes)
{
    const std::string url = cloud_->GetUrl();
    const std::string mine = Settings(url, "LG1");
    // Both ids differ from those in mine, so taking over the cloud's settings is visible in the
    // file and in the settings in force.
    const std::string clouds = Settings(url, "LG-CLOUD", "PL-CLOUD");
    struct Case
    {
        const char* name;
        std::string settings;     // in force and in the file
        const char* rule;         // the answer to ReceiveConfig: null echoes, else a reply text or "FAILURE"
        bool download;
        bool version;
        bool failDownloads;
        // Makes the hook refuse the rename that would put the new settings file in place.
        bool failWrites;
        bool result;
        std::string taken;        // the reply's settings tree taken over; empty: the settings stay
        std::string loggerId;     // in force afterwards
        std::vector<std::string> commands;
        std::vector<std::string> lines;
        // How often kDownloadFailed must appear in the log. The row with failing downloads expects
        // 3, one for each attempt.
        std::size_t downloadErrors;
    };
    // The version report follows only a successful synchronisation, so rows with a false result
    // stop at ReceiveConfig. A failed download does not count as a failure: that row still returns
    // true and still reports the version. When the file cannot be written the result is false and
    // the old text stays on disk, yet LG-CLOUD is already in force, because the settings are taken
    // into use before they are saved. With an empty logger id the settings are still exchanged,
    // but the report is left out and the result stays true.
    const std::vector<Case> cases = {
        {"echoed settings", mine, nullptr, true, true, false, false, true, mine, "LG1",
         {"ReceiveConfig", "UpdateApplicationResponse"}, {kDownloaded}, 0},
        {"the cloud's own settings", mine, "reply", true, true, false, false, true, clouds, "LG-CLOUD",
         {"ReceiveConfig", "UpdateApplicationResponse"}, {kDownloaded}, 0},
        {"success without logger", mine, "<responseData/>", true, true, false, false, false, "", "LG1",
         {"ReceiveConfig"}, {"CloudSyncController responseData(SystemSetting.xml) is not included in the response."}, 0},
        {"FAILURE", mine, "FAILURE", true, true, false, false, false, "", "LG1", {"ReceiveConfig"},
         {"CloudSyncController Send SystemSetting.xml to server failed."}, 0},
        {"logger that does not parse", mine, "<responseData><logger loggerId=\"&bad;\"/></responseData>", true, true,
         false, false, false, "", "LG1", {"ReceiveConfig"},
         {"SendRequestResult Server response xml parse error.", "CloudSyncController Send SystemSetting.xml to server failed."},
         0},
        {"logger behind a document type", mine, "doctype", true, true, false, false, false, "", "LG1",
         {"ReceiveConfig"},
         {"SendRequestResult Server response xml parse error.", "CloudSyncController Send SystemSetting.xml to server failed."},
         0},
        {"settings not written", mine, "reply", true, true, false, true, false, "", "LG-CLOUD", {"ReceiveConfig"},
         {"CloudSyncController SystemSetting.xml write error."}, 0},
        {"link unusable afterwards", Settings(url, ""), nullptr, true, true, false, false, true, Settings(url, ""), "",
         {"ReceiveConfig"}, {kDownloaded}, 0},
        {"three failed downloads", mine, nullptr, true, true, true, false, true, mine, "LG1",
         {"ReceiveConfig", "UpdateApplicationResponse"}, {kDownloadFailed}, 3},
        {"no report, no download", mine, nullptr, false, false, false, false, true, mine, "LG1", {"ReceiveConfig"}, {}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + row.name + "]");
        ASSERT_NO_FATAL_FAILURE(UseSettings(row.settings));
        // Read back after loading, to be compared character by character in the rows where the
        // file must stay untouched.
        const std::string before = test::ReadTextFile(settingsPath_);
        cloud_->ClearRules();
        if (row.rule != nullptr) {
            // Three words pick a prepared answer, and any other text is placed inside a SUCCESS
            // reply. In the doctype answer the logger id is an entity declared by the reply
            // itself; the row expects a parse error and LG1 still in force, so the entity's text
            // must not reach the settings.
            const std::string rule = row.rule;
            if (rule == "FAILURE")
                cloud_->SetRule("ReceiveConfig", test::CloudRule(Action::Failure));
            else if (rule == "reply")
                cloud_->SetRule("ReceiveConfig", test::CloudRule(Action::Reply, Reply("<responseData>" + clouds + "</responseData>")));
            else if (rule == "doctype")
                cloud_->SetRule("ReceiveConfig",
                                test::CloudRule(Action::Reply, "<!DOCTYPE commandResponse [<!ENTITY id \"LG-EVIL\">]>"
                                                               "<commandResponse><status>SUCCESS</status><responseData>" +
                                                                   Settings(url, "&id;") + "</responseData></commandResponse>"));
            else
                cloud_->SetRule("ReceiveConfig", test::CloudRule(Action::Reply, Reply(rule)));
        }
        // The check for a download looks for this file, so one left by the previous row would make
        // a skipped download look done.
        test::RemoveFile(script_ + ".args");
        ASSERT_TRUE(test::WriteTextFile(script_ + ".status", row.failDownloads ? "1" : "0"));
        // Returning false stops the rename. Only paths containing SystemSetting.xml are affected,
        // so other XML files can still be written.
        XmlNode::SetBeforeRenameHook([&row](const std::string& path) {
            return !(row.failWrites && path.find("SystemSetting.xml") != std::string::npos);
        });
        const std::size_t from = cloud_->GetRequests().size();

        // Created before the controller runs, so that the lines it logs are captured.
        test::LogCapture log(1);
        CloudSyncController controller;
        EXPECT_EQ(row.result, controller.SyncSystemSetting(row.download, row.version));
        const std::string text = log.Text();
        // Removed before the checks, as it refers to row and would go on blocking writes.
        XmlNode::SetBeforeRenameHook(nullptr);

        EXPECT_EQ(row.commands, Commands(cloud_->GetRequests(), from));
        for (const std::string& line : row.lines)
            EXPECT_NE(std::string::npos, text.find(line)) << "no [" << line << "] in\n" << text;
        EXPECT_EQ(row.downloadErrors, Count(text, kDownloadFailed)) << text;
        EXPECT_EQ(row.loggerId, SystemSettingXmlManager::GetInstance()->GetLoggerId());
        // Untouched settings must be the same text. Settings taken over are compared as trees,
        // since the controller writes them itself and their formatting may differ from the
        // reply's.
        if (row.taken.empty()) {
            EXPECT_EQ(before, test::ReadTextFile(settingsPath_));
        } else {
            EXPECT_EQ("", test::TreeDifference(row.taken, test::ReadTextFile(settingsPath_)));
            EXPECT_EQ(0600u, FileMode(settingsPath_));
        }
        // The script must run only if the synchronisation succeeded and a download was asked for.
        // The row with failed downloads counts too, since there the script was called and then
        // failed.
        const bool downloaded = row.result && row.download;
        EXPECT_EQ(downloaded, FileUtil::Exists(script_ + ".args"));
        if (downloaded) {
            const std::vector<std::string> args = test::RecordedArgs(script_);
            ASSERT_EQ(6u, args.size());
            EXPECT_EQ("getall", args[3]);
            EXPECT_EQ(kRemote, args[4]);
            // Fetched into a folder beside the definition folder first, so
            // that each file arrives whole.
            const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
            const std::string::size_type slash = folder.rfind('/');
            // Finding the prefix at 0 while searching from 0 means the path starts with it. For a
            // definition folder /a/devices, slash is 2 and the prefix is /a/.devices.transfer-
            // with a varying end. The folder lies in the same parent directory.
            EXPECT_EQ(0u, args[5].rfind(folder.substr(0, slash + 1) + "." + folder.substr(slash + 1) + ".transfer-", 0))
                << args[5];
        }
    }
}

TEST_F(CloudSyncControllerTest, VersionReport)
{
    const std::string url = cloud_->GetUrl();
    struct Case
    {
        const char* name;
        std::string settings;
        bool failure;
        bool result;
        // False only where the link is unusable: then nothing is sent and the call still returns
        // true, so having no cloud to report to is not an error.
        bool sent;
    };
    const std::vector<Case> cases = {
        {"sent and accepted", Settings(url, "LG1"), false, true, true},
        {"refused", Settings(url, "LG1"), true, false, true},
        {"link not usable", Settings(url, ""), false, true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + row.name + "]");
        ASSERT_NO_FATAL_FAILURE(UseSettings(row.settings));
        cloud_->ClearRules();
        if (row.failure)
            cloud_->SetRule("UpdateApplicationResponse", test::CloudRule(Action::Failure));
        const std::size_t from = cloud_->GetRequests().size();
        test::LogCapture log(1);
        CloudSyncController controller;
        EXPECT_EQ(row.result, controller.SendApplicationVersion("3", "E1024", "install failed"));
        // The failure line must appear exactly when the result is false, so a skipped report must
        // not log it either.
        EXPECT_EQ(!row.result, log.Contains("CloudSyncController Send application version failed.")) << log.Text();
        const auto recorded = cloud_->GetRequests();
        ASSERT_EQ(from + (row.sent ? 1 : 0), recorded.size());
        // Without a new request, back() would be one from an earlier row.
        if (!row.sent)
            continue;
        // The three arguments land in different places: the first is the text of status, the
        // second its id attribute, and the third the detail element beside it.
        const XmlNodePtr request = XmlNode::ParseText(recorded.back().body, nullptr, false);
        ASSERT_TRUE(request);
        const XmlNode* status = request->GetPath("requestData/status");
        ASSERT_NE(nullptr, status);
        EXPECT_EQ("3", status->value);
        EXPECT_EQ("E1024", status->GetAttribute("id"));
        EXPECT_EQ("install failed", request->GetPath("requestData")->GetChildValue("detail"));
    }
}

// The automatic edits of the plant settings reach the cloud through the
// senders the application object installs: first the edited file, then the
// device's new place.
TEST_F(CloudSyncControllerTest, RegisteredDeviceReachesTheCloud)
{
    ASSERT_NO_FATAL_FAILURE(test::InstallBoardCode("TB2403-000127"));
    std::string base = test::ReadTextFile(test::FixturePath("config_auto_edit/base.xml"));
    const std::string fixtureUrl = "https://cloud.example.net/logger";
    // The fixture's own address must be present, since replace throws when given npos. Swapping in
    // the loopback URL keeps the requests on the fake cloud.
    ASSERT_NE(std::string::npos, base.find(fixtureUrl));
    base.replace(base.find(fixtureUrl), fixtureUrl.size(), cloud_->GetUrl());
    ASSERT_TRUE(test::WriteTextFile(settingsPath_, base));
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    CloudSyncController controller;
    // The first sender refers to the local controller, so both senders are taken out again before
    // the assertion on added, which may leave the function.
    SystemSettingXmlManager::SetCloudSenders(
        [&controller] { return controller.SyncSystemSetting(false, false); },
        [](const std::vector<std::string>& devices) {
            // get() waits for the cloud's answer, so the request is complete when the sender
            // returns. A missing result counts as a failure.
            const SendRequestResultPtr result = ServerSendManager::GetInstance()->SendRelocateDeviceList(devices).get();
            return result && result->IsSuccess();
        });
    const XmlNodePtr node = XmlNode::ParseText(R"(<address no="7"><deviceId>13</deviceId><deviceName>Meter-7</deviceName>)"
                                               "<type>SmartMeter</type><manufacturer>0xFFFFF0</manufacturer>"
                                               "<model>SM-1</model><deviceSettingFile>EchonetSmartMeter</deviceSettingFile>"
                                               "</address>");
    const std::size_t from = cloud_->GetRequests().size();
    // The highest device id before the call. The new device carries 13, so the call has to raise
    // this from 12 to 13.
    std::int32_t maxDeviceId = 12;
    std::string replacedNo = "x";
    const bool added = SystemSettingXmlManager::GetInstance()->AddAutoInputDevice(node, "SM-0001", maxDeviceId, "", replacedNo);
    SystemSettingXmlManager::SetCloudSenders(nullptr, nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(13, maxDeviceId);
    const auto recorded = cloud_->GetRequests();
    ASSERT_EQ((std::vector<std::string>{"ReceiveConfig", "RelocateDevice"}), Commands(recorded, from));
    // The new device is already in the settings sent first, so the cloud knows it before it is
    // told the place.
    EXPECT_NE(std::string::npos, recorded[from].body.find("Meter-7")) << recorded[from].body;
    // The place is written as channel and address: 4;7 is address 7 on channel 4, the same place
    // looked up in the saved file below.
    EXPECT_EQ("", test::TreeDifference(R"(<commandRequest id="*" loggerId="LG00012345" plantId="PL00006789">)"
                                       "<command>RelocateDevice</command><requestData><l x=\"1\"><p x=\"1\"/>"
                                       "<p x=\"2\">4;7</p></l></requestData></commandRequest>",
                                       recorded[from + 1].body));
    // Read again from disk, to show that the device was saved and not just added in memory.
    const XmlNodePtr file = XmlNode::ParseFile(settingsPath_, nullptr, false);
    ASSERT_TRUE(file);
    EXPECT_NE(nullptr, file->GetPath("channelList/channel[no:4]/addressList/address[no:7]"));
}

} // namespace
} // namespace tarn

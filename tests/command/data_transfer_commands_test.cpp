#include "acquisition/measurement_device.h"
#include "acquisition/measurement_value_manager.h"
#include "cloud/sender_test_support.h"
#include "cloud/summary_data_resending_manager.h"
#include "command/command_test_support.h"
#include "command/get_latest_measurement_data.h"
#include "common/box_fixture.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "http/show_receive_value.h"
#include "log/log_settings.h"
#include "log/logger_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;
using Args = std::vector<std::string>;

// These three values come first in the script's argument list, so a call that mixes up or drops a
// setting shows in the comparison.
const std::string kServer = "sftp.example.invalid";
const std::string kUser = "logger";
// The blank is there on purpose: a command line that split its arguments at blanks would hand the
// script seven of them instead of six.
const std::string kPass = "pass word";

// The box's SFTP script, where install_standins puts its stand-in.
std::string SftpScript()
{
    // Its record and exit status live under this same path with ".args" and ".status" appended, so
    // the helpers below derive both from here.
    return BoxRoot() + "/usr/local/etc/tarnscript/sftp_operation.sh";
}

// A fetch writes to a hidden name beside its destination
// (".<name>.transfer-XXXXXX"), gone once the call ended: the destination it
// stands for; the name itself when it is no such name.
std::string FetchDestination(const std::string& written)
{
    // The pattern is a dot, the name, this infix and six more characters. For
    // "/d/.a.xml.transfer-Ab12Cd" the slash is at 2 and the infix at 9, so the length must be 9 +
    // 10 + 6 = 25.
    const std::string infix = ".transfer-";
    const std::string::size_type slash = written.rfind('/');
    const std::string::size_type at = written.rfind(infix);
    // The npos tests come first because slash + 2 would wrap around otherwise, and at < slash + 2
    // keeps the subtraction in the last line from going below zero. A temporary file that still
    // exists is returned under its own name, so the comparison with the expected destination fails
    // and shows the leftover.
    if (slash == std::string::npos || at == std::string::npos || at < slash + 2 || written[slash + 1] != '.' ||
        written.size() != at + infix.size() + 6 || FileUtil::Exists(written))
        return written;
    // In the example above this joins "/d/" and the at - slash - 2 = 5 characters from index 4,
    // which gives "/d/a.xml".
    return written.substr(0, slash + 1) + written.substr(slash + 2, at - slash - 2);
}

// What the SFTP stand-in was called with, a fetch's temporary name as its
// destination; empty when it did not run.
Args SftpCall()
{
    // The record file is the sign that the script ran. That holds because RunCases removes it
    // before each case; a leftover one would pass for a call.
    if (!FileUtil::Exists(SftpScript() + ".args"))
        return {};
    Args args = RecordedArgs(SftpScript());
    // Index 3 is the operation and index 5 the destination, in the order Transfer builds. A "put"
    // keeps its destination as recorded, since that is the remote path and no temporary name is
    // involved.
    if (args.size() == 6 && args[3] == "get")
        args[5] = FetchDestination(args[5]);
    return args;
}

// The expected argument list of one script call. For a "get" the source is the remote path and the
// destination the local one; for a "put" it is the other way round.
Args Transfer(const std::string& operation, const std::string& source, const std::string& destination)
{
    return {kServer, kUser, kPass, operation, source, destination};
}

// The SFTP settings point at the stand-in for one test; the earlier values
// come back afterwards.
class DataTransferCommandsTest : public FakeCloudSuite
{
protected:
    void SetUp() override
    {
        // If this fails, settings_ is still null and saved_ still empty. TearDown runs all the
        // same in GoogleTest, and its loop over saved_ then does nothing, so the null pointer is
        // not used.
        ASSERT_NO_FATAL_FAILURE(InstallBoxStandIns());
        settings_ = LoggerSettingXmlManager::GetInstance();
        for (const auto* key : {&kLoggerSettingSFTPServerURL, &kLoggerSettingSFTPUserName, &kLoggerSettingSFTPPass,
                                &kLoggerSettingSFTPOperationScriptPath})
            saved_.emplace_back(*key, settings_->GetString(*key));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPServerURL, kServer));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPUserName, kUser));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPPass, kPass));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPOperationScriptPath, SftpScript()));
        // The script files outlive a test, so a status or record left by an earlier, aborted one
        // is removed before the first request.
        ResetScript("");
        cloud_->ClearRules();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        home_ = FileUtil::GetInstance()->GetBaseDirectory();
    }
    void TearDown() override
    {
        // A resend works in the background and may still use the cloud and the settings, so it has
        // to end before they are put back. EXPECT rather than ASSERT lets the restoring go on
        // after a timeout.
        EXPECT_TRUE(SummaryDataResendingManager::GetInstance()->WaitForIdle(60000));
        for (const auto& [key, value] : saved_)
            settings_->SetValue(key, value);
        ResetScript("");
        cloud_->ClearRules();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    // No record of an earlier call; the exit status of the next one.
    static void ResetScript(const std::string& status)
    {
        RemoveFile(SftpScript() + ".args");
        RemoveFile(SftpScript() + ".status");
        if (!status.empty()) {
            ASSERT_TRUE(WriteTextFile(SftpScript() + ".status", status));
        }
    }

    LoggerSettingXmlManager* settings_ = nullptr;
    // Key and earlier value of each setting that SetUp replaces. A test may overwrite one of these
    // keys again, as the definition test does with the script path, and still get the original
    // back.
    std::vector<std::pair<std::string, std::string>> saved_;
    // The base directory of the data home; the tests build their local paths and links under it.
    std::string home_;
};

// One request and its whole answer; how the SFTP script was called.
struct TransferCase
{
    const char* what;
    std::string request;
    // Any other value is written to the status file as it stands, so "3" makes the script end with
    // 3.
    std::string scriptStatus; // exit status of the stand-in; empty: 0
    std::string status;
    // Empty for a success. It also decides whether RunCases looks for a Warn line, so a refusal
    // needs its code here.
    std::string code;
    std::string message;
    // Number and value of each record in the answer, in order; empty when the answer must carry
    // none.
    std::vector<std::pair<std::string, std::string>> records;
    Args sftp;                // empty: the script did not run
};

// Runs each case against a fresh script state, with tag as the name the command logs under. A
// fatal failure returns from this function but not from the test that called it, so cleanup after
// the call still runs.
void RunCases(const std::string& tag, const std::vector<TransferCase>& cases)
{
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a refused request would be compared with the script call of the case before
        // it, and a failing status would carry over to the next case.
        RemoveFile(SftpScript() + ".args");
        RemoveFile(SftpScript() + ".status");
        if (!c.scriptStatus.empty()) {
            ASSERT_TRUE(WriteTextFile(SftpScript() + ".status", c.scriptStatus));
        }
        // The capture has to exist before the command runs, or the Warn line checked below would
        // be missed.
        LogCapture log;
        const std::string reply = ExecuteText(c.request);
        ExpectReply(c.request, reply, c.status, c.code, c.message);
        EXPECT_EQ(c.records, ParseReply(reply).records);
        // Read after the command has returned: by then a fetch's temporary file must be gone,
        // which is what lets its name be turned back into the destination.
        EXPECT_EQ(c.sftp, SftpCall());
        // Every refusal is a Warn line of its message.
        if (!c.code.empty()) {
            EXPECT_TRUE(log.Contains("[WARN] " + tag + " " + c.message)) << log.Text();
        }
    }
}

// Parameter 1 is the source and parameter 2 the destination. SaveFile therefore takes the remote
// path first and UploadFile the local one, though both requests are built here.
std::string TwoPaths(const char* command, const std::string& first, const std::string& second)
{
    return RequestText("5", command, Param("1", first) + Param("2", second));
}

// Each refusal with code 400 expects an empty script call, so the destination has to be judged
// before anything is fetched. The failures with code 500 do expect a call: they come from the
// script's status or from checking the fetched file.
TEST_F(DataTransferCommandsTest, SaveFileFetchesIntoTheBoxFoldersOnly)
{
    const std::string devices = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    const std::string settingsFolder = FileUtil::GetInstance()->GetSettingsXmlDirectory();
    const std::string tmp = FileUtil::BoxPath("/tmp");
    ASSERT_TRUE(FileUtil::CreateDirectory(devices, true));
    ASSERT_TRUE(FileUtil::CreateDirectory(tmp, true));
    // A link out of the data home, and one that points nowhere yet.
    const std::string out = home_ + "/out";
    const std::string dangling = home_ + "/later.xml";
    ::unlink(out.c_str());
    ::unlink(dangling.c_str());
    // The links are unlinked beforehand, with the result ignored, because symlink fails on a name
    // that exists and an aborted run may have left them.
    ASSERT_EQ(0, ::symlink("/etc", out.c_str()));
    // The target lies outside the box root and does not exist. A check that treats a missing file
    // as a plain new name would let the transfer create it through this link.
    ASSERT_EQ(0, ::symlink((BoxRoot() + "/../outside-later.xml").c_str(), dangling.c_str()));

    const std::string settingsFile = FileUtil::GetInstance()->GetLoggerSettingXmlPath();
    const std::string settingsName = settingsFile.substr(settingsFile.rfind('/') + 1);
    // The settings must be on disk before the links are made: a symlink could point at nothing,
    // but link needs an existing file.
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->Save());
    const std::string toSettings = tmp + "/to_settings";
    const std::string secondName = tmp + "/second_name";
    ::unlink(toSettings.c_str());
    ::unlink(secondName.c_str());
    ASSERT_EQ(0, ::symlink(settingsFile.c_str(), toSettings.c_str()));
    // A hard link has no target to follow, so resolving the path yields second_name itself. The
    // case passes when the command recognises the file and not just its path. link also needs both
    // names on one file system.
    ASSERT_EQ(0, ::link(settingsFile.c_str(), secondName.c_str()));
    const std::string toFolder = tmp + "/to_folder";
    ::unlink(toFolder.c_str());
    ASSERT_EQ(0, ::symlink(settingsFolder.c_str(), toFolder.c_str()));
    // One character more than a single name may have, so looking the path up fails with an error
    // other than "not found". The command must refuse it and not take it for a new file.
    const std::string longName(NAME_MAX + 1, 'n');

    const std::string remote = "/firmware/PcsB.xml";
    // The message is opened here and each case adds the destination and a closing bracket. With an
    // empty destination it ends in "[]".
    const std::string refused = "Request parameter error. [" + remote + "] [";
    // A destination is quoted in messages as it was requested, while the script gets the cleaned
    // path: "/./DefaultSystemSetting.xml" is answered with its dot and fetched without it. The
    // same empty file is refused as PcsB.xml in the device folder but accepted under that name in
    // Download and as PcsB.txt, so the load check depends on both folder and ending.
    const std::vector<TransferCase> cases = {
        {"no destination", TwoPaths("SaveFile", remote, ""), "", "FAILURE", "400", refused + "]", {}, {}},
        {"no source", TwoPaths("SaveFile", "", devices + "/PcsB.xml"), "", "FAILURE", "400",
         "Request parameter error. [] [" + devices + "/PcsB.xml]", {}, {}},
        {"into the device folder", TwoPaths("SaveFile", remote, devices + "/PcsB.txt"), "", "SUCCESS", "", "", {},
         Transfer("get", remote, devices + "/PcsB.txt")},
        // The stand-in fetches an empty file: admitted, it does not load as
        // a definition or plant settings, and the old file stays.
        {"an empty definition", TwoPaths("SaveFile", remote, devices + "/PcsB.xml"), "", "FAILURE", "500",
         "The fetched file does not load; the old one is kept. src:[" + remote + "] dest:[" + devices +
             "/PcsB.xml] [Device definition does not load.]",
         {}, Transfer("get", remote, devices + "/PcsB.xml")},
        {"into a new folder of the data home", TwoPaths("SaveFile", remote, home_ + "/Download/PcsB.xml"), "",
         "SUCCESS", "", "", {}, Transfer("get", remote, home_ + "/Download/PcsB.xml")},
        {"onto the default plant settings", TwoPaths("SaveFile", remote, settingsFolder + "/./DefaultSystemSetting.xml"),
         "", "FAILURE", "500",
         "The fetched file does not load; the old one is kept. src:[" + remote + "] dest:[" + settingsFolder +
             "/./DefaultSystemSetting.xml] [SystemSettingXml Load error(Load from file) [SAXParseException: No element found "
             "in line 1 column 0]]",
         {}, Transfer("get", remote, settingsFolder + "/DefaultSystemSetting.xml")},
        // The settings folder holds the files kept aside, which may be the
        // operator's only copy of the settings.
        {"another name in the settings folder", TwoPaths("SaveFile", remote, settingsFolder + "/a.xml"), "",
         "FAILURE", "400", refused + settingsFolder + "/a.xml]", {}, {}},
        {"a journal of a store file", TwoPaths("SaveFile", remote, home_ + "/Download/day.db-journal"), "",
         "FAILURE", "400", refused + home_ + "/Download/day.db-journal]", {}, {}},
        {"into the temporary folder", TwoPaths("SaveFile", remote, tmp + "/a.xml"), "", "SUCCESS", "", "", {},
         Transfer("get", remote, tmp + "/a.xml")},
        {"the script fails", TwoPaths("SaveFile", remote, devices + "/PcsB.xml"), "3", "FAILURE", "500",
         "download failed src:[" + remote + "] dest:[" + devices + "/PcsB.xml]", {},
         Transfer("get", remote, devices + "/PcsB.xml")},
        {"relative with ..", TwoPaths("SaveFile", remote, "../../etc/passwd"), "", "FAILURE", "400",
         refused + "../../etc/passwd]", {}, {}},
        {"relative", TwoPaths("SaveFile", remote, "Log/Logger.log"), "", "FAILURE", "400", refused + "Log/Logger.log]",
         {}, {}},
        {"a system file", TwoPaths("SaveFile", remote, "/etc/shadow"), "", "FAILURE", "400", refused + "/etc/shadow]",
         {}, {}},
        {"up and out of the data home", TwoPaths("SaveFile", remote, home_ + "/../../../../../../../etc/cron.d/x"), "",
         "FAILURE", "400", refused + home_ + "/../../../../../../../etc/cron.d/x]", {}, {}},
        {"through a link out of the data home", TwoPaths("SaveFile", remote, out + "/cron.d/x"), "", "FAILURE", "400",
         refused + out + "/cron.d/x]", {}, {}},
        {"through a dangling link", TwoPaths("SaveFile", remote, dangling), "", "FAILURE", "400",
         refused + dangling + "]", {}, {}},
        {"up past a missing folder", TwoPaths("SaveFile", remote, home_ + "/none/../../x"), "", "FAILURE", "400",
         refused + home_ + "/none/../../x]", {}, {}},
        {"the data home itself", TwoPaths("SaveFile", remote, home_), "", "FAILURE", "400", refused + home_ + "]", {},
         {}},
        {"the box root", TwoPaths("SaveFile", remote, BoxRoot() + "/usr/bin/dpkg"), "", "FAILURE", "400",
         refused + BoxRoot() + "/usr/bin/dpkg]", {}, {}},
        // The logger settings name the programs the logger runs: a fetched
        // file never takes their place, by whatever name.
        {"the logger settings", TwoPaths("SaveFile", remote, settingsFile), "", "FAILURE", "400",
         refused + settingsFile + "]", {}, {}},
        {"the logger settings by a longer path", TwoPaths("SaveFile", remote, settingsFolder + "/../SettingsXML/./" +
                                                                                  settingsName),
         "", "FAILURE", "400", refused + settingsFolder + "/../SettingsXML/./" + settingsName + "]", {}, {}},
        {"the logger settings through a link", TwoPaths("SaveFile", remote, toSettings), "", "FAILURE", "400",
         refused + toSettings + "]", {}, {}},
        {"the logger settings by a second name", TwoPaths("SaveFile", remote, secondName), "", "FAILURE", "400",
         refused + secondName + "]", {}, {}},
        {"a name longer than the file system takes", TwoPaths("SaveFile", remote, tmp + "/" + longName), "",
         "FAILURE", "400", refused + tmp + "/" + longName + "]", {}, {}},
        // Into a folder the transfer writes the remote file's own name,
        // which may be the logger settings' name.
        {"the settings folder", TwoPaths("SaveFile", remote, settingsFolder), "", "FAILURE", "400",
         refused + settingsFolder + "]", {}, {}},
        {"the settings folder, with a slash", TwoPaths("SaveFile", remote, settingsFolder + "/"), "", "FAILURE",
         "400", refused + settingsFolder + "/]", {}, {}},
        {"the settings folder by a longer path", TwoPaths("SaveFile", remote, devices + "/../SettingsXML/."), "",
         "FAILURE", "400", refused + devices + "/../SettingsXML/.]", {}, {}},
        {"the device folder", TwoPaths("SaveFile", remote, devices), "", "FAILURE", "400", refused + devices + "]",
         {}, {}},
        {"a folder of the data home", TwoPaths("SaveFile", remote, home_ + "/Download"), "", "FAILURE", "400",
         refused + home_ + "/Download]", {}, {}},
        {"a folder through a link", TwoPaths("SaveFile", remote, toFolder), "", "FAILURE", "400",
         refused + toFolder + "]", {}, {}},
    };
    // The case that names Download itself checks the refusal of a folder, so it has to exist as
    // one before the cases run.
    ASSERT_TRUE(FileUtil::CreateDirectory(home_ + "/Download", true));
    RunCases("SaveFileRequestCommand", cases);
    ::unlink(toFolder.c_str());
    ::unlink(toSettings.c_str());
    ::unlink(secondName.c_str());
    ::unlink(out.c_str());
    ::unlink(dangling.c_str());
}

// The definition folder holds RS485 and ECHONET Lite definitions: every
// fetched .xml went to the RS485 loader, so a good ECHONET one was refused
// and an RS485 one replaced the ECHONET one a channel loads.
TEST_F(DataTransferCommandsTest, SaveFileReplacesADefinitionOnlyByOneOfItsKindThatLoads)
{
    const std::string copier = home_ + "/sftp_copy.sh";
    ASSERT_TRUE(InstallStandIn("sftp_copy", copier));
    ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPOperationScriptPath, copier));
    const std::string server = copier + ".server";
    const std::string echonet = ReadTextFile(FixturePath("devices/echonet/tarn_meter_ts8m.xml"));
    const std::string otherEchonet = ReadTextFile(FixturePath("devices/echonet/tarn_solar_ts40.xml"));
    const std::string rs485 = ReadTextFile(FixturePath("devices/tarn_power_tp55k_rtu.xml"));
    const std::string otherRs485 = ReadTextFile(FixturePath("devices/tarn_meter_tm3t_tcp.xml"));
    const std::string broken = ReadTextFile(FixturePath("devices/echonet/broken_first_child_not_device.xml"));
    // An empty text would turn the cases that expect a good definition into a test of an empty
    // file, so the test stops here instead.
    ASSERT_FALSE(echonet.empty());
    ASSERT_FALSE(rs485.empty());
    ASSERT_TRUE(WriteTextFile(server + "/echonet.xml", echonet));
    ASSERT_TRUE(WriteTextFile(server + "/rs485.xml", rs485));
    ASSERT_TRUE(WriteTextFile(server + "/broken.xml", broken));
    const std::string devices = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    ASSERT_TRUE(FileUtil::CreateDirectory(devices, true));
    const std::string refused = "The fetched file does not load; the old one is kept. src:[";
    struct Case
    {
        const char* what;
        std::string remote;
        std::string name;
        std::string old; // empty: no file there
        // Whether the destination must hold the fetched text afterwards; otherwise it must still
        // hold the old one.
        bool replaced;
        std::string reason; // empty: SUCCESS
    };
    // The kind is compared with that of the file already there, so the same ECHONET text is
    // accepted over an ECHONET file or a new name and refused over an RS485 one. The broken file
    // is refused for not loading, whatever it would replace.
    const std::vector<Case> cases = {
        {"ECHONET onto its own name", "echonet.xml", "hc_echo.xml", otherEchonet, true, ""},
        {"ECHONET onto a new name", "echonet.xml", "hc_new_echo.xml", "", true, ""},
        {"RS485 onto the ECHONET definition", "rs485.xml", "hc_echo.xml", otherEchonet, false,
         "Device definition of another kind than the one it replaces."},
        {"ECHONET onto an RS485 definition", "echonet.xml", "PcsB.xml", otherRs485, false,
         "Device definition of another kind than the one it replaces."},
        {"RS485 onto an RS485 definition", "rs485.xml", "PcsB.xml", otherRs485, true, ""},
        {"RS485 onto a new name", "rs485.xml", "PcsNew.xml", "", true, ""},
        {"an ECHONET root without a device", "broken.xml", "hc_echo.xml", otherEchonet, false,
         "Device definition does not load."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string destination = devices + "/" + c.name;
        // Several cases share a destination, and the kind of the file found there decides the
        // result, so each one starts from its own old file or from none.
        RemoveFile(destination);
        if (!c.old.empty()) {
            ASSERT_TRUE(WriteTextFile(destination, c.old));
        }
        const std::string request = TwoPaths("SaveFile", c.remote, destination);
        const std::string reply = ExecuteText(request);
        if (c.reason.empty())
            ExpectReply(request, reply, "SUCCESS", "", "");
        else
            ExpectReply(request, reply, "FAILURE", "500",
                        refused + c.remote + "] dest:[" + destination + "] [" + c.reason + "]");
        const std::string fetched = ReadTextFile(server + "/" + c.remote);
        // The answer alone does not prove what happened on disk. The content is compared with the
        // server's file after a replacement and with the old text after a refusal.
        EXPECT_EQ(c.replaced ? fetched : c.old, ReadTextFile(destination));
        EXPECT_EQ(c.replaced || !c.old.empty(), FileUtil::Exists(destination));
        // Neither a success nor a refusal may leave a temporary fetch file in the folder that
        // definitions are loaded from.
        for (const std::string& name : FileUtil::ListDirectory(devices))
            EXPECT_EQ(std::string::npos, name.find(".transfer-")) << name;
        RemoveFile(destination);
    }
}

TEST_F(DataTransferCommandsTest, UploadFileSendsAFileOfTheBoxFoldersAndAnswersItsName)
{
    // The blank in the name has to survive twice: as one argument of the script and in the record
    // of the answer, which carries the name without its folder.
    const std::string file = home_ + "/Log/upload me.txt";
    ASSERT_TRUE(WriteTextFile(file, "x"));
    const std::string out = home_ + "/out";
    ::unlink(out.c_str());
    ASSERT_EQ(0, ::symlink("/etc", out.c_str()));
    // Missing but inside the data home, so it gets 701. The missing file under /etc gets 400
    // instead, which shows that the place is judged before the existence.
    const std::string missing = home_ + "/Log/none.txt";
    const std::string remote = "/upload/a.txt";
    const std::string refused = "Request parameter error. [";
    // The messages are compared letter for letter. The two cases that reach the script differ in
    // its exit status alone: 1 gives a failure without records, 0 a success with the file's name
    // as record 1.
    const std::vector<TransferCase> cases = {
        {"no destination", TwoPaths("UploadFile", file, ""), "", "FAILURE", "400", refused + file + "] []", {}, {}},
        {"no source", TwoPaths("UploadFile", "", remote), "", "FAILURE", "400", refused + "] [" + remote + "]", {}, {}},
        {"no such file", TwoPaths("UploadFile", missing, remote), "", "FAILURE", "701",
         "[" + missing + "] is not exist.", {}, {}},
        {"the script fails", TwoPaths("UploadFile", file, remote), "1", "FAILURE", "500",
         "uplaod failed. src:[" + file + "] dest:[" + remote + "]", {}, Transfer("put", file, remote)},
        {"sent", TwoPaths("UploadFile", file, remote), "", "SUCCESS", "", "", {{"1", "upload me.txt"}},
         Transfer("put", file, remote)},
        {"relative with ..", TwoPaths("UploadFile", "../../etc/passwd", remote), "", "FAILURE", "400",
         refused + "../../etc/passwd] [" + remote + "]", {}, {}},
        {"a system file", TwoPaths("UploadFile", "/etc/passwd", remote), "", "FAILURE", "400",
         refused + "/etc/passwd] [" + remote + "]", {}, {}},
        {"a missing system file", TwoPaths("UploadFile", "/etc/shadow-none", remote), "", "FAILURE", "400",
         refused + "/etc/shadow-none] [" + remote + "]", {}, {}},
        {"through a link out of the data home", TwoPaths("UploadFile", out + "/passwd", remote), "", "FAILURE", "400",
         refused + out + "/passwd] [" + remote + "]", {}, {}},
        {"relative", TwoPaths("UploadFile", "Log/upload me.txt", remote), "", "FAILURE", "400",
         refused + "Log/upload me.txt] [" + remote + "]", {}, {}},
    };
    RunCases("UploadFileRequestCommand", cases);
    ::unlink(out.c_str());
}

// The installed log settings with another log folder.
class MovedLogFolder : public LogSettingsSource
{
public:
    // The inner source must not be null, since GetLogSettings calls it without a check. Just the
    // folder is replaced; the other settings pass through unchanged.
    MovedLogFolder(std::shared_ptr<LogSettingsSource> inner, std::string folder)
        : inner_(std::move(inner)), folder_(std::move(folder))
    {
    }
    std::string GetLogDirectory() override { return folder_; }
    LogSettings GetLogSettings() override { return inner_->GetLogSettings(); }

private:
    // Shared ownership keeps the wrapped source alive while this one is installed in its place.
    std::shared_ptr<LogSettingsSource> inner_;
    std::string folder_;
};

// This command takes one parameter, the remote destination; the source is the current main log, so
// the test changes the log settings to reach the cases without a usable file.
TEST_F(DataTransferCommandsTest, UploadNormalLogFlushesFirstAndSendsTheMainLog)
{
    // The main log in its file, buffered as on the box.
    LoggerLog::Init();
    const std::string log = LoggerLog::GetLogFilePath();
    ASSERT_FALSE(log.empty());
    ASSERT_TRUE(FileUtil::Exists(log));
    const std::string remote = "/logs/LG1.log";
    const std::string refused = "Request parameter error. [" + log + "] [";
    const std::string kLogTag = "UploadNormalLogRequestCommand";

    // The flush comes before the check of the parameter.
    const std::string marker = "flush marker " + std::to_string(::getpid());
    LoggerLog::Info("DataTransferCommandsTest", marker);
    // Sent once outside RunCases, so that the file is read straight after the first request. A
    // line still in the buffer would not be found in it.
    const std::string noDestination = RequestText("6", "UploadNormalLog");
    ExpectReply(noDestination, ExecuteText(noDestination), "FAILURE", "400", refused + "]");
    // The request was refused, yet the marker is in the file: the flush does not depend on a valid
    // destination.
    EXPECT_NE(std::string::npos, ReadTextFile(log).find(marker));
    RunCases(kLogTag, {{"no destination", noDestination, "", "FAILURE", "400", refused + "]", {}, {}}});

    RunCases(kLogTag, {
        {"the script fails", RequestText("6", "UploadNormalLog", Param("1", remote)), "2", "FAILURE", "500",
         "uplaod failed. src:[" + log + "] dest:[" + remote + "]", {}, Transfer("put", log, remote)},
        {"sent", RequestText("6", "UploadNormalLog", Param("1", remote)), "", "SUCCESS", "", "",
         {{"1", "Logger.log"}}, Transfer("put", log, remote)},
    });

    // The log folder named elsewhere for a moment, then no log folder at all.
    const std::shared_ptr<LogSettingsSource> installed = LogSettingsSource::Get();
    // The folder is not created here, so the path is well formed but names no file. The answer is
    // 400, where UploadFile gives 701 for a missing file with the same message.
    const std::string missing = home_ + "/NoLog/Logger.log";
    LogSettingsSource::Install(std::make_shared<MovedLogFolder>(installed, home_ + "/NoLog"));
    RunCases(kLogTag, {{"no main log", RequestText("6", "UploadNormalLog", Param("1", remote)), "", "FAILURE", "400",
                        "[" + missing + "] is not exist.", {}, {}}});
    // Without a source the log path is empty, which gives the parameter error with "[]" as the
    // source, not the message about a missing file.
    LogSettingsSource::Install(nullptr);
    RunCases(kLogTag, {{"no log path", RequestText("6", "UploadNormalLog", Param("1", remote)), "", "FAILURE", "400",
                        "Request parameter error. [] [" + remote + "]", {}, {}}});
    LogSettingsSource::Install(installed);
}

// The measurement rows of a day in the past, with two items.
class MeasurementDataTest : public DataTransferCommandsTest
{
protected:
    // Writes three rows: two of item 111202, one and two hours after the start of the day, and one
    // of item 603202 after the first hour. The expected counts in the tests follow from these.
    void SetUp() override
    {
        DataTransferCommandsTest::SetUp();
        EmptyStores();
        // Three days back, so that the whole period lies in the past whatever the time of the run.
        day_ = *TimeStamp::GetDayStart(TimeStamp(), -3);
        // Poco counts in microseconds and resolution() is a 64-bit 1000000. The product 3600000000
        // would not fit a 32-bit int.
        const TimeStamp first(day_.GetTimestamp() + 3600 * Poco::Timestamp::resolution());
        const TimeStamp second(day_.GetTimestamp() + 7200 * Poco::Timestamp::resolution());
        power_ = WriteRows({first, second}, "111202");
        energy_ = WriteRows({first}, "603202");
    }
    // The base class comes first because it waits for the resend to end; emptying the stores
    // earlier could take rows away from a resend that is still reading them.
    void TearDown() override
    {
        DataTransferCommandsTest::TearDown();
        EmptyStores();
    }

    // The time so many seconds after the day's start, in the compact form the requests use. For a
    // day that starts at 20240312000000, Day(3600) is 20240312010000.
    std::string Day(int seconds) const
    {
        return TimeStamp(day_.GetTimestamp() + static_cast<Poco::Timestamp::TimeDiff>(seconds) *
                                                   Poco::Timestamp::resolution())
            .ToCompactString();
    }

    TimeStamp day_;
    // Keys of the written rows, in the form that RecordedRowKeys extracts from the cloud's
    // requests, so the two can be compared directly.
    std::set<std::string> power_;
    std::set<std::string> energy_;
};

// The answer says just whether the period was accepted; the rows travel later in the background.
// Each row of the table therefore checks the reply first and, once the resend is idle, what
// reached the cloud.
TEST_F(MeasurementDataTest, RequestsAnswerAtOnceAndTheResendSendsThePeriodsRows)
{
    const std::string start = Day(0);
    // 86399 is the last second of a 24-hour day. One second more is the start of the next day,
    // which is what later holds.
    const std::string end = Day(86399);
    const std::string later = TimeStamp(day_.GetTimestamp() + 86400LL * Poco::Timestamp::resolution())
                                  .ToCompactString();
    std::set<std::string> all = power_;
    all.insert(energy_.begin(), energy_.end());
    const std::string both = " [" + start + "] [" + end + "]";
    const struct
    {
        const char* what;
        std::string requestData;
        bool cooperation;
        std::string code;
        std::string message;
        // The row keys that must reach the cloud; empty for refusals and for an accepted period
        // without rows.
        std::set<std::string> sent;
    } rows[] = {
        {"no end", Param("1", start), true, "400", "Parameter error. [" + start + "] []", {}},
        {"no start", Param("2", end), true, "400", "Parameter error. [] [" + end + "]", {}},
        {"month 13", Param("1", "20231314000000") + Param("2", end), true, "400",
         "Date format error. [20231314000000] [" + end + "]", {}},
        {"not a time", Param("1", start) + Param("2", end + "0"), true, "400",
         "Date format error. [" + start + "] [" + end + "0]", {}},
        {"cooperation off", Param("1", start) + Param("2", end), false, "401",
         "Not a cloud connection state." + both, {}},
        {"end a day before the start", Param("1", later) + Param("2", end), true, "702",
         "Data not exist. [" + later + "] [" + end + "]", {}},
        {"the whole day", Param("1", start) + Param("2", end), true, "", "", all},
        {"one item", Param("1", start) + Param("2", end) + Param("3", "010101111202"), true, "", "", power_},
        {"to the first hour", Param("1", start) + Param("2", Day(3600)), true, "", "",
         {*power_.begin(), *energy_.begin()}},
        // Accepted, though it names no time of the day's rows.
        {"end earlier on the same day", Param("1", Day(7200)) + Param("2", Day(60)), true, "", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Loaded anew for each row, because the one with cooperation switched off would otherwise
        // affect those after it.
        std::string settings = ReadySettings(cloud_->GetUrl());
        if (!row.cooperation)
            settings = Expand(settings, {{"<cloudCooperation>1", "<cloudCooperation>0"}});
        ASSERT_TRUE(LoadSettings(settings));
        // The fake cloud keeps the requests of earlier rows, so those from this position on belong
        // to this one. Any still on their way would be counted wrongly without the wait below.
        const std::size_t before = cloud_->GetRequests().size();
        const std::string request = RequestText("31", "GetMeasurementData", row.requestData);
        LogCapture log;
        const std::string reply = ExecuteText(request);
        ExpectReply(request, reply, row.code.empty() ? "SUCCESS" : "FAILURE", row.code, row.message);
        EXPECT_EQ("", SubtreeText(reply, "responseData"));
        ASSERT_TRUE(SummaryDataResendingManager::GetInstance()->WaitForIdle(60000));
        if (!row.code.empty()) {
            EXPECT_TRUE(log.Contains("GetMeasurementDataCommand " + row.message)) << log.Text();
        }
        const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        const std::vector<FakeCloud::Recorded> recorded(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const std::multiset<std::string> keys = RecordedRowKeys(recorded, "ReceiveMeasurementData");
        // Turning the multiset into a set drops repeats, so this line checks which rows arrived
        // and the size check after it that none was sent twice.
        EXPECT_EQ(row.sent, std::set<std::string>(keys.begin(), keys.end()));
        EXPECT_EQ(row.sent.size(), keys.size());
    }
}

TEST_F(MeasurementDataTest, ASecondRequestIsRefusedWhileAResendRunsAndAcceptedAfterIt)
{
    // A cloud of its own, which holds the first exchange until it stops.
    FakeCloud slow(FakeCloud::Options{});
    ASSERT_TRUE(slow.Start());
    slow.SetRule("ReceiveMeasurementData", CloudRule(Action::Delay, "", 120000));
    ASSERT_TRUE(LoadSettings(ReadySettings(slow.GetUrl())));
    const std::string request =
        RequestText("32", "GetMeasurementData", Param("1", Day(0)) + Param("2", Day(86399)));
    ExpectReply(request, ExecuteText(request), "SUCCESS", "", "");
    // An accepted request does not mean that the sending has begun. Once the cloud has seen an
    // exchange, the resend is certainly under way and held there, so the refusal below does not
    // depend on timing.
    ASSERT_TRUE(WaitFor([&] { return !slow.GetRequests().empty(); }));

    // A shorter period than the first one: the refusal depends on a resend being under way, not on
    // the same request being repeated.
    const std::string again =
        RequestText("33", "GetMeasurementData", Param("1", Day(0)) + Param("2", Day(3600)));
    ExpectReply(again, ExecuteText(again), "FAILURE", "701",
                "It is already being sent. [" + Day(0) + "] [" + Day(3600) + "]");

    // Stopping releases the held exchange. The wait must follow before the settings change to the
    // other cloud, or the first resend could still be running when the same request is tried
    // again.
    slow.Stop();
    ASSERT_TRUE(SummaryDataResendingManager::GetInstance()->WaitForIdle(60000));
    ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
    const std::size_t before = cloud_->GetRequests().size();
    ExpectReply(again, ExecuteText(again), "SUCCESS", "", "");
    ASSERT_TRUE(SummaryDataResendingManager::GetInstance()->WaitForIdle(60000));
    const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    // The end is inclusive, so the period up to 3600 seconds holds one row of each item. The row
    // at 7200 seconds is left out.
    EXPECT_EQ(2U, RecordedRowKeys({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()},
                                  "ReceiveMeasurementData")
                      .size());
}

// Latest values: two devices of the plant settings in the catalogue, and
// one it does not know.
const std::string kPlant = "<logger loggerId=\"LG1\" plantId=\"PL1\"><general><serverUrl>http://127.0.0.1:9/"
                           "</serverUrl><cloudCooperation>0</cloudCooperation></general><channelList>"
                           "<channel no=\"1\"><addressList>"
                           "<address no=\"1\"><deviceId>1</deviceId><deviceName>PCS &lt;1&gt;</deviceName>"
                           "<type>PCS</type></address>"
                           "<address no=\"2\"><deviceId>2</deviceId><deviceName>Load</deviceName><type>PMP</type>"
                           "</address></addressList></channel><channel no=\"2\"><addressList><address no=\"5\">"
                           "<deviceId>3</deviceId><deviceName>Sun</deviceName><type>IrradiationMeter</type>"
                           "</address></addressList></channel></channelList></logger>";

// "x|device|name|branch|t|unit|text" of each record of the reply.
std::vector<std::string> LatestRecords(const std::string& reply)
{
    std::vector<std::string> rows;
    const XmlNodePtr root = XmlNode::ParseText(reply, nullptr, false);
    // An answer that does not parse and one without responseData both give an empty list, so a
    // test that expects no records has to check the answer itself as well.
    const XmlNode* data = root ? root->GetPath("responseData") : nullptr;
    if (data == nullptr)
        return rows;
    for (const auto& p : data->children) {
        std::string row = p->name + ":" + p->GetAttribute("x");
        for (const char* name : {"device", "name", "branch", "t", "unit"})
            row += "|" + p->GetAttribute(name);
        // The number of attributes is added as a last field beyond the format above. Six stands
        // for x and the five listed names, so an extra or absent attribute changes the row even
        // when the texts agree.
        rows.push_back(row + "|" + p->value + "|" + std::to_string(p->attributes.size()));
    }
    return rows;
}

TEST_F(DataTransferCommandsTest, LatestValuesAreNumberedFromZeroWithEmptyTextsForAValueNeverSet)
{
    const std::string request = RequestText("40", "GetLatestMeasurementData");
    {
        // With no source the command must answer 500 and log an Error line; the transfer refusals
        // are logged as Warn.
        GetLatestMeasurementData::SetLatestValuesSource(nullptr);
        LogCapture log;
        ExpectReply(request, ExecuteText(request), "FAILURE", "500", "latest values not available.");
        EXPECT_TRUE(log.Contains("[ERROR] GetLatestMeasurementData latest values not available.")) << log.Text();
    }
    // The step above left no source installed, so it is set again before the requests that expect
    // a success.
    GetLatestMeasurementData::SetLatestValuesSource(&ShowReceiveValue::GetLatestValueRows);

    // No configured device: an empty responseData.
    SystemSettingXmlManager::GetInstance()->ReleaseAll();
    std::string reply = ExecuteText(request);
    ExpectReply(request, reply, "SUCCESS", "", "");
    // The last name in the layout must be responseData, which means that no element follows or
    // lies inside it.
    EXPECT_EQ("responseData", ParseReply(reply).layout.substr(ParseReply(reply).layout.rfind(' ') + 1));
    EXPECT_TRUE(LatestRecords(reply).empty());

    ASSERT_TRUE(LoadSettings(kPlant));
    MeasurementValueManager* catalogue = MeasurementValueManager::GetInstance();
    // "0101" matches channel 1, address 1 of the plant settings and "0102" address 2, which is
    // where the device names in the answer come from. Channel 2, address 5 gets no entry here and
    // must yield no record.
    auto pcs = std::make_shared<MeasurementDevice>("0101");
    auto power = std::make_shared<MeasurementValue>("0101", "01", "111202", "kW");
    // Values are answered with three decimals, so 1234.56789 becomes 1234.568 and the -0.5 below
    // becomes -0.500.
    power->SetValue(TimeStamp::ParseCompactString("20240312031500"), 1234.56789);
    pcs->AddMeasurementValue(power);
    // No value is set, so time and text must be empty while the unit stays. It is added second but
    // expected first, so the answer does not follow the order of adding; its "00" is expected as
    // branch "01".
    pcs->AddMeasurementValue(std::make_shared<MeasurementValue>("0101", "00", "101100", "V"));
    catalogue->AddMeasurementDevice(pcs);
    auto meter = std::make_shared<MeasurementDevice>("0102");
    auto energy = std::make_shared<MeasurementValue>("0102", "02", "603202", "kWh");
    energy->SetValue(TimeStamp::ParseCompactString("20240312032000"), -0.5);
    meter->AddMeasurementValue(energy);
    catalogue->AddMeasurementDevice(meter);

    reply = ExecuteText(request);
    ExpectReply(request, reply, "SUCCESS", "", "");
    // The numbers run on across devices: the second device continues with 2. "PCS <1>" is written
    // escaped in the settings and must come back as the same text after the answer is parsed.
    EXPECT_EQ((std::vector<std::string>{
                  "p:0|PCS <1>|入力電圧|01||V||6",
                  "p:1|PCS <1>|出力電力|01|20240312031500|kW|1234.568|6",
                  "p:2|Load|積算電力量|02|20240312032000|kWh|-0.500|6",
              }),
              LatestRecords(reply))
        << reply;
}

} // namespace
} // namespace test
} // namespace tarn

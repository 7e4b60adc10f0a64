#include "acquisition/contact_change.h"
#include "acquisition/error_manager.h"
#include "acquisition/logger_job_queue.h"
#include "acquisition/vaild_time_manager.h"
#include "cloud/cloud_test_support.h"
#include "command/command_test_support.h"
#include "common/box_fixture.h"
#include "common/constants.h"
#include "common/device_utility.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "fake_cloud/fake_cloud.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <map>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;
using Args = std::vector<std::string>;

// The box's own attributes as the stand-ins give them; @SN@ is the board code.
const std::string kStamp = " serial=\"@SN@\" appversion=\"3.0.5,2.2.1\" version=\"2.1.0,1.4.2\"";
// Appears in expected trees but not in the settings given to the command: the time written by a
// save cannot be known beforehand, so the attribute holds a star. It is built from kStamp and must
// stay below it, because constants of one file are initialised in the order of their definition.
const std::string kStamped = kStamp + " timestamp=\"*\"";
// The versions must agree with kStamp: 3.0.5 and 2.2.1 of the first two packages make up
// appversion, 2.1.0 and 1.4.2 of the two libraries make up version. Changing a number here alone
// breaks each row that expects stamped settings.
const std::string kPackages = "ii  vx-tkwlogger         3.0.5   armhf  logger\n"
                              "ii  vx-tkwcommunication  2.2.1   armhf  communication\n"
                              "ii  vx-librs485          2.1.0   armhf  rs485 library\n"
                              "ii  vx-libctif           1.4.2   armhf  contact library\n";
// The leading space matters, as Logger puts the attributes directly behind the element name.
const std::string kIds = " loggerId=\"LG1\" plantId=\"PL1\"";
const std::string kTimedatectl = "/usr/bin/timedatectl";

// Joins the pieces without escaping, so attributes must be empty or begin with a space, and body
// must already be XML.
std::string Logger(const std::string& attributes, const std::string& body)
{
    return "<logger" + attributes + ">" + body + "</logger>";
}

// The general part: server URL (a placeholder), cooperation, time zone and,
// unless empty, the self-consumption control's "enabled".
std::string General(const std::string& url, bool cooperation, const std::string& zone,
                    const std::string& selfConsumption = std::string())
{
    std::string text = "<general><serverUrl>" + url + "</serverUrl><cloudCooperation>" +
                       (cooperation ? "1" : "0") + "</cloudCooperation><system><timezone>" + zone +
                       "</timezone></system>";
    // An absent control and one that is switched off are different inputs: an empty argument
    // leaves the element out, as in kLive2, while "0" writes it with enabled="0", as in kLive4.
    if (!selfConsumption.empty())
        text += "<selfConsumptionControl enabled=\"" + selfConsumption + "\"/>";
    return text + "</general>";
}

// The same list goes into all settings built here, so two settings texts differ only in their
// attributes and their general part.
const std::string kChannels = "<channelList><channel no=\"1\"><addressList><address no=\"1\"><deviceId>1</deviceId>"
                              "<deviceSettingFile>PcsA</deviceSettingFile></address></addressList></channel>"
                              "</channelList>";

// Cloud states 4, 3 and 2, all with the settings' own URL @URL@.
const std::string kLive4 = Logger(kIds + kStamp, General("@URL@", true, "Asia/Tokyo", "0") + kChannels);
// Differs from kLive4 in having no plantId, which is what makes it state 3, and in having the
// self-consumption control on.
const std::string kLive3 = Logger(" loggerId=\"LG1\"" + kStamp, General("@URL@", true, "Asia/Tokyo", "1") + kChannels);
// Has both ids but cooperation off, which makes it state 2. Edits that keep it off need no cloud
// exchange.
const std::string kLive2 = Logger(kIds + kStamp, General("@URL@", false, "Asia/Tokyo") + kChannels);

// Wraps raw XML into a successful cloud answer. An empty argument gives a success that carries no
// responseData, which is how a row tests a cloud that agrees but returns no settings.
std::string Success(const std::string& inside)
{
    return "<?xml version=\"1.0\"?><commandResponse id=\"1\"><status>SUCCESS</status>" + inside +
           "</commandResponse>";
}

// An answer that one cloud gives to one command during a row. The reply inside the rule still
// holds placeholders; the test fills them in a copy before it installs the rule.
struct RowRule
{
    int cloud; // index of the cloud stand-in
    std::string command;
    FakeCloud::Rule rule;
};

// One request the clouds recorded: where, what, and the tree at path of its
// document (not compared when path is empty).
struct Sent
{
    int cloud;
    std::string command;
    std::string path;
    std::string tree;
};

// One row of the table. Rows are written as positional initialisers, so a field added or moved
// here shifts the values of all rows, and neighbouring strings would swap without a compile error.
// The strings may contain placeholders, which the loop replaces.
struct SettingsCase
{
    const char* what;
    std::string live;    // in force and in the file; empty: neither
    std::string request; // the request text
    bool editing;        // edit flag before
    std::vector<RowRule> rules;
    enum class Fault { None, SettingsWrite, SettingsBrokenOnStop, TimezoneTool } fault;
    std::string status;
    std::string code;    // empty: no detail
    std::string message;
    std::string responseData; // the reply's responseData element; empty: none
    // The dash is needed where the row itself ruins the file, so that its content says nothing
    // about the command.
    std::string file;    // the settings file after; empty: as before; "-": not compared
    std::string liveAfter; // the settings in force after; empty: as before; "=": as the file
    bool editingAfter;
    // The tens digit counts output-control rows and the units digit relay-trip rows: 22 means both
    // untouched, 2 means 2 / 10 = 0 output-control rows and 2 % 10 = 2 relay trips, 0 means both
    // histories emptied.
    int historyRows;     // rows left of the two rows of each history: 20 = 2 and 0
    // Compared as a whole, so a call that is missing, extra or out of order fails the row.
    std::vector<std::string> calls; // asked of the application object
    // Listed by cloud first and by arrival within one cloud. The order between requests to
    // different clouds is not checked.
    std::vector<Sent> sent;
    Args timezone;       // the timedatectl call; empty: not called
    // Pieces of text that must each occur somewhere in the captured log. Further log lines do not
    // fail the row.
    std::vector<std::string> logged;
};

// The number of rows of the table in the SQLite file, read by the sqlite3
// tool; -1 when the tool fails.
int SqliteRows(const std::string& path, const std::string& table)
{
    // A history without a database file counts as empty, so it is not mistaken for a failure of
    // the tool.
    if (!FileUtil::Exists(path))
        return 0;
    Poco::Pipe out;
    Poco::ProcessHandle process =
        Poco::Process::launch("sqlite3", {path, "SELECT COUNT(*) FROM " + table + ";"}, nullptr, &out, nullptr);
    // Reads the output to its end before waiting for the process. Waiting first could hang if the
    // tool filled the pipe and blocked on writing.
    Poco::PipeInputStream in(out);
    std::string text;
    Poco::StreamCopier::copyToString(in, text);
    if (process.wait() != 0)
        return -1;
    return std::atoi(text.c_str());
}

class SettingsCommandsTest : public FakeCloudSuite
{
protected:
    static void SetUpTestSuite() { StartClouds(2); }

    void SetUp() override
    {
        // A fatal assertion inside a helper returns from that helper alone. The wrapper makes a
        // failed installation end the set-up too.
        ASSERT_NO_FATAL_FAILURE(InstallBoxStandIns());
        ASSERT_NO_FATAL_FAILURE(InstallBoardCode("BOARD-7"));
        // The code is read once per run.
        boardCode_ = DeviceUtility::GetSubstrateCode();
        // The value is taken from the utility and not assumed to be BOARD-7, and the expected
        // texts use whatever it gave.
        ASSERT_FALSE(boardCode_.empty());
        ASSERT_TRUE(WriteTextFile(BoxRoot() + "/usr/bin/dpkg.list", kPackages));
        loggerSettings_ = LoggerSettingXmlManager::GetInstance();
        // The path must be read before it is replaced below, since TearDown writes this value back
        // into the shared logger settings.
        savedPackageList_ = loggerSettings_->GetString(kLoggerSettingPackageListFilePath);
        ASSERT_TRUE(WriteTextFile(dir_ / "package_list", "vx-tkwlogger\nvx-tkwcommunication\nvx-librs485\nvx-libctif\n"));
        ASSERT_TRUE(loggerSettings_->SetValue(kLoggerSettingPackageListFilePath, dir_ / "package_list"));
        settingsPath_ = FileUtil::GetInstance()->GetSystemSettingXmlPath();
        ocPath_ = FileUtil::GetInstance()->GetOutputControlHistoryDirectory() + "/" + kTableOutputControlHistory + ".db";
        orPath_ = FileUtil::GetInstance()->GetOvgrRprHistoryDirectory() + "/" + kTableOvgrRprHistory + ".db";
        // Hands out a pointer to a member of this fixture. Each test has its own fixture object,
        // so TearDown must withdraw the pointer before the object goes away.
        ReceiveRequestCommand::SetLoggerControl(&control_);
    }

    // Undoes what outlives the fixture object: the control pointer, the rename hook, the cloud
    // rules, the package list path, and the settings on disk and in memory. Anything left would be
    // the starting state of the next test.
    void TearDown() override
    {
        ReceiveRequestCommand::SetLoggerControl(nullptr);
        XmlNode::SetBeforeRenameHook(nullptr);
        for (const auto& cloud : clouds_)
            cloud->ClearRules();
        loggerSettings_->SetValue(kLoggerSettingPackageListFilePath, savedPackageList_);
        RemoveFile(settingsPath_);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    // Puts in the values known at run time: @URL@ becomes the address of cloud 0, @URL2@ that of
    // cloud 1 and @SN@ the board code. Expected texts need it as much as inputs do, or they would
    // be compared with the placeholders still in them.
    std::string Fill(const std::string& text) const
    {
        return Expand(text, {{"@URL2@", clouds_[1]->GetUrl()}, {"@URL@", clouds_[0]->GetUrl()}, {"@SN@", boardCode_}});
    }

    // Two rows in each history, dated a few minutes ago.
    static void SeedHistories()
    {
        OCHistoryDatabase* oc = OCHistoryDatabase::GetInstance();
        ORHistoryDatabase* relay = ORHistoryDatabase::GetInstance();
        // Both tables are emptied first, so that exactly two rows exist whatever the preceding row
        // of the test left behind.
        ASSERT_TRUE(oc->DeleteAllOCHistory());
        ASSERT_TRUE(relay->DeleteAllORHistory());
        const std::int64_t now = std::time(nullptr);
        OutputControlHistoryDataList rates;
        OvgrRprHistoryDataList trips;
        for (int i = 0; i < 2; ++i) {
            auto rate = std::make_shared<OutputControlHistoryData>();
            // Adding i gives the two rows different times, 300 and 299 seconds before now.
            rate->date = now - 300 + i;
            rate->rate = 50 + i;
            rates.push_back(rate);
            auto trip = std::make_shared<OvgrRprHistoryData>();
            trip->error_date = now - 300 + i;
            trip->error_type = 1 + i;
            trips.push_back(trip);
        }
        ASSERT_TRUE(oc->InsertOutputControlHistory(rates));
        ASSERT_TRUE(relay->InsertOvgrRprHistory(trips));
    }

    RecordingLoggerControl control_;
    TempDir dir_;
    std::string boardCode_;
    LoggerSettingXmlManager* loggerSettings_ = nullptr;
    std::string savedPackageList_;
    std::string settingsPath_;
    std::string ocPath_;
    std::string orPath_;
};

// For each row it resets the state, runs the request once and then compares all the effects. An
// EXPECT that fails lets the row go on, while a failed ASSERT ends the whole test, and the rows
// after it do not run.
TEST_F(SettingsCommandsTest, EachSettingsCaseGivesItsReplyStateAndCloudExchanges)
{
    using Fault = SettingsCase::Fault;
    const std::string receive = "ReceiveConfig";
    // A plain restart, for an accepted edit that does not newly join the cloud. Its place in a row
    // also tells that the settings were saved, as the rows with a failed save expect no calls.
    const std::vector<std::string> restarted = {"StopLogging", "StartLogging"};
    // Expected when an edit moves the box from state 3 or 2 into full cooperation: the script
    // comes before the restart and the version report after it.
    const std::vector<std::string> joined = {"RunPostCloudCooperationScript", "StopLogging", "StartLogging",
                                             "SendApplicationVersion(,,)"};
    // A restore reports the version first and restarts last, unlike joined. As calls are compared
    // in order, the two lists are not interchangeable.
    const std::vector<std::string> restored = {"SendApplicationVersion(,,)", "RunPostCloudCooperationScript",
                                               "StopLogging", "StartLogging"};
    // Differs from kLive4 in three ways that each leave a trace: the URL sends the request to
    // cloud 1, the zone calls for timedatectl, and the control going from "0" to "1" clears the
    // output-control history.
    const std::string candidateBody = General("@URL2@", true, "Europe/Berlin", "1") + kChannels;
    // Carries the ids but no serial or versions. The expected file has them, which shows that the
    // command adds them.
    const std::string candidate = Logger(kIds, candidateBody);
    const std::string offBody = General("@URL@", false, "Asia/Tokyo") + kChannels;
    // The ids LG7 and PL7 occur in no request, so finding them in the file proves that the cloud's
    // answer was saved and not the candidate. It is expected back exactly, without a timestamp, so
    // the answer is not stamped again.
    const std::string cloudsLogger = Logger(" loggerId=\"LG7\" plantId=\"PL7\"" + kStamp,
                                            General("@URL@", true, "Asia/Tokyo", "1") + kChannels);
    // Holds no stamp, whereas the file expected after a restore does: here, unlike after an edit,
    // the box stamps what the cloud returned. It names @URL@ although it is fetched from @URL2@,
    // so the saved URL is the one inside the settings.
    const std::string keptLogger = Logger(" loggerId=\"LG9\" plantId=\"PL9\"", General("@URL@", true, "Asia/Tokyo", "1") + kChannels);
    const std::string keptBerlin =
        Logger(" loggerId=\"LG9\" plantId=\"PL9\"", General("@URL@", true, "Europe/Berlin", "1") + kChannels);
    // Parameter 1 is the plant id, 2 the logger id and 3 the URL of the cloud to ask.
    const std::string restoreParams = Param("1", "PL9") + Param("2", "LG9") + Param("3", "@URL2@");
    // The ids pass through unchanged, but the third parameter becomes the board code: the URL only
    // chooses the cloud, here number 1, and is not forwarded.
    const Sent replace = {1, "ReplaceConfig", "requestData",
                          "<requestData><p x=\"1\">PL9</p><p x=\"2\">LG9</p><p x=\"3\">@SN@</p></requestData>"};
    const std::string relocation = "<l x=\"1\">4;3</l>";
    const Sent relocate = {0, "RelocateDevice", "requestData", "<requestData>" + relocation + "</requestData>"};
    // Fills in an empty reply by default, so that rows which refuse a command need to name only
    // the cloud, the command and the action.
    const auto rule = [](int cloud, const std::string& command, Action action, const std::string& reply = "") {
        return RowRule{cloud, command, CloudRule(action, reply)};
    };
    const std::vector<SettingsCase> cases = {
        // Reading the settings
        {"SendConfig answers the file's logger element", kLive4, RequestText("1", "SendConfig"), false, {}, Fault::None,
         "SUCCESS", "", "", "<responseData>" + kLive4 + "</responseData>", "", "", false, 22, {}, {}, {}, {}},
        {"SendConfigReadForLogger answers the same", kLive4, RequestText("2", "SendConfigReadForLogger"), false, {},
         Fault::None, "SUCCESS", "", "", "<responseData>" + kLive4 + "</responseData>", "", "", false, 22, {}, {}, {},
         {}},
        {"SendConfig without a settings file", "", RequestText("3", "SendConfig"), false, {}, Fault::None, "FAILURE",
         "500", "Read SystemSetting.xml failed.", "", "", "", false, 22, {}, {}, {},
         {"[DEBUG] SendConfigRequestCommand Read SystemSetting.xml failed."}},
        // Opening an edit
        {"edit start answers the settings and opens the edit", kLive4, RequestText("4", "SettingEditStartForLogger"),
         false, {}, Fault::None, "SUCCESS", "", "", "<responseData>" + kLive4 + "</responseData>", "", "", true, 22, {},
         {}, {}, {}},
        {"edit start while editing", kLive4, RequestText("5", "SettingEditStartForLogger"), true, {}, Fault::None,
         "SUCCESS", "", "", "<responseData>" + kLive4 + "</responseData>", "", "", true, 22, {}, {}, {}, {}},
        {"edit start without a settings file: no detail, flag unchanged", "",
         RequestText("6", "SettingEditStartForLogger"), false, {}, Fault::None, "FAILURE", "", "", "", "", "", false,
         22, {}, {}, {}, {"SettingEditStartRequestCommand Could not load SystemSetting.xml"}},
        // Closing an edit
        {"edit end without requestData only closes the edit", kLive4, RequestText("10", "SettingEditEndForLogger"),
         true, {}, Fault::None, "SUCCESS", "", "", "", "", "", false, 22, {}, {}, {}, {}},
        {"edit end without logger element", kLive4,
         RequestText("11", "SettingEditEndForLogger", "<settings/>"), true, {}, Fault::None, "FAILURE", "400",
         "Load SystemSetting.xml failed. logger tag not found.", "", "", "", true, 22, {}, {}, {},
         {"[ERROR] SettingEditEndRequestCommand Load SystemSetting.xml failed. logger tag not found."}},
        {"edit end with cooperation off: nothing sent, the stamped element saved", kLive2,
         RequestText("12", "SettingEditEndForLogger", Logger(kIds, offBody)), true, {}, Fault::None, "SUCCESS", "", "",
         "", Logger(kIds + kStamped, offBody), "=", false, 22, restarted, {}, {}, {}},
        {"edit end in state 4: the candidate goes to its own URL, the zone changes, the off control's history goes",
         kLive4, RequestText("13", "SettingEditEndForLogger", candidate), true, {}, Fault::None, "SUCCESS", "", "", "",
         Logger(kIds + kStamped, candidateBody), "=", false, 2, restarted,
         {{1, receive, "requestData/logger", Logger(kIds + kStamped, candidateBody)}},
         {"set-timezone", "Europe/Berlin"}, {}},
        {"edit end whose zone change fails still succeeds", kLive4,
         RequestText("14", "SettingEditEndForLogger", candidate), true, {}, Fault::TimezoneTool, "SUCCESS", "", "", "",
         Logger(kIds + kStamped, candidateBody), "=", false, 2, restarted, {{1, receive, "", ""}},
         {"set-timezone", "Europe/Berlin"},
         {"[WARN] SettingEditEndRequestCommand Change time zone failed. [Asia/Tokyo] to [Europe/Berlin]"}},
        {"edit end from state 3: the cloud's answer is saved, the script runs, the version is reported", kLive3,
         RequestText("15", "SettingEditEndForLogger", Logger(" loggerId=\"LG1\"", General("@URL@", true, "Asia/Tokyo", "1") + kChannels)),
         true, {rule(0, receive, Action::Reply, Success("<responseData>" + cloudsLogger + "</responseData>"))},
         Fault::None, "SUCCESS", "", "", "", cloudsLogger, "=", false, 22, joined,
         {{0, receive, "requestData/logger",
           Logger(" loggerId=\"LG1\"" + kStamped, General("@URL@", true, "Asia/Tokyo", "1") + kChannels)}},
         {}, {}},
        {"edit end from state 2 coming to cooperation also runs the script", kLive2,
         RequestText("16", "SettingEditEndForLogger", Logger(kIds, General("@URL@", true, "Asia/Tokyo") + kChannels)),
         true, {}, Fault::None, "SUCCESS", "", "", "",
         Logger(kIds + kStamped, General("@URL@", true, "Asia/Tokyo") + kChannels), "=", false, 22, joined,
         {{0, receive, "", ""}}, {}, {}},
        {"edit end the cloud refuses", kLive4, RequestText("17", "SettingEditEndForLogger", candidate), true,
         {rule(1, receive, Action::Failure)}, Fault::None, "FAILURE", "500", "Send SystemSetting.xml to server failed.",
         "", "", "", true, 22, {}, {{1, receive, "", ""}}, {}, {}},
        {"edit end the cloud answers without settings", kLive4, RequestText("18", "SettingEditEndForLogger", candidate),
         true, {rule(1, receive, Action::Reply, Success(""))}, Fault::None, "FAILURE", "500",
         "Response SystemSetting.xml is not included in the response", "", "", "", true, 22, {},
         {{1, receive, "", ""}}, {}, {}},
        {"edit end whose save fails leaves everything", kLive4, RequestText("19", "SettingEditEndForLogger", candidate),
         true, {}, Fault::SettingsWrite, "FAILURE", "500", "Save SystemSetting.xml failed.", "", "", "", true, 22, {},
         {{1, receive, "", ""}}, {}, {}},
        // The Part answered success on settings it never loaded.
        {"edit end whose reload fails answers 500 once logging runs again", kLive4,
         RequestText("20", "SettingEditEndForLogger", candidate), true, {}, Fault::SettingsBrokenOnStop, "FAILURE",
         "500", "Load SystemSetting.xml failed.", "", "-", "", true, 2, restarted, {{1, receive, "", ""}},
         {"set-timezone", "Europe/Berlin"}, {"[ERROR] SettingEditEndRequestCommand Load SystemSetting.xml failed."}},
        // Taking the settings the cloud keeps
        {"restore without plant id", kLive4, RequestText("30", "RestoreConfigForLogger", Param("2", "LG9") + Param("3", "@URL2@")),
         false, {}, Fault::None, "FAILURE", "400", "Invalid request parameter", "", "", "", false, 22, {}, {}, {},
         {"RestoreConfigRequestCommand PlantId[] LoggerId[LG9] SeverUrl[@URL2@]"}},
        {"restore without URL", kLive4, RequestText("31", "RestoreConfigForLogger", Param("1", "PL9") + Param("2", "LG9")),
         false, {}, Fault::None, "FAILURE", "400", "Invalid request parameter", "", "", "", false, 22, {}, {}, {}, {}},
        {"restore takes the cloud's settings, clears both histories, restarts", kLive4,
         RequestText("32", "RestoreConfigForLogger", restoreParams), true,
         {rule(1, "ReplaceConfig", Action::Reply, Success("<responseData>" + keptLogger + "</responseData>"))},
         Fault::None, "SUCCESS", "", "", "",
         Logger(" loggerId=\"LG9\" plantId=\"PL9\"" + kStamped, General("@URL@", true, "Asia/Tokyo", "1") + kChannels),
         "=", true, 0, restored, {replace}, {}, {}},
        // The cloud's time zone was saved but never put in force.
        {"restore whose settings carry another zone applies it with logging stopped", kLive4,
         RequestText("36", "RestoreConfigForLogger", restoreParams), false,
         {rule(1, "ReplaceConfig", Action::Reply, Success("<responseData>" + keptBerlin + "</responseData>"))},
         Fault::None, "SUCCESS", "", "", "",
         Logger(" loggerId=\"LG9\" plantId=\"PL9\"" + kStamped, General("@URL@", true, "Europe/Berlin", "1") + kChannels),
         "=", false, 0, restored, {replace}, {"set-timezone", "Europe/Berlin"}, {}},
        {"restore whose zone change fails still succeeds", kLive4,
         RequestText("37", "RestoreConfigForLogger", restoreParams), false,
         {rule(1, "ReplaceConfig", Action::Reply, Success("<responseData>" + keptBerlin + "</responseData>"))},
         Fault::TimezoneTool, "SUCCESS", "", "", "",
         Logger(" loggerId=\"LG9\" plantId=\"PL9\"" + kStamped, General("@URL@", true, "Europe/Berlin", "1") + kChannels),
         "=", false, 0, restored, {replace}, {"set-timezone", "Europe/Berlin"},
         {"[WARN] RestoreConfigRequestCommand Change time zone failed. [Asia/Tokyo] to [Europe/Berlin]"}},
        {"restore the cloud refuses", kLive4, RequestText("33", "RestoreConfigForLogger", restoreParams), false,
         {rule(1, "ReplaceConfig", Action::Failure)}, Fault::None, "FAILURE", "500", "ReplaceConfig command failed.", "",
         "", "", false, 22, {}, {replace}, {}, {"[WARN] RestoreConfigRequestCommand ReplaceConfig command failed."}},
        {"restore the cloud answers without settings", kLive4, RequestText("34", "RestoreConfigForLogger", restoreParams),
         false, {}, Fault::None, "FAILURE", "500", "Could not load receive SystemSetting.xml", "", "", "", false, 22,
         {}, {replace}, {}, {"[WARN] RestoreConfigRequestCommand Could not load receive SystemSetting.xml"}},
        // The Part deleted the histories and answered success on settings it could not save.
        {"restore whose save fails keeps settings, histories and logging", kLive4,
         RequestText("35", "RestoreConfigForLogger", restoreParams), false,
         {rule(1, "ReplaceConfig", Action::Reply, Success("<responseData>" + keptLogger + "</responseData>"))},
         Fault::SettingsWrite, "FAILURE", "500", "Could not load receive SystemSetting.xml", "", "", "", false, 22, {},
         {replace}, {}, {}},
        // Device relocation
        {"relocation outside state 4 sends nothing", kLive3,
         RequestText("40", "DeviceChangeForLogger", relocation), false, {}, Fault::None, "SUCCESS", "", "", "", "", "",
         false, 22, {}, {}, {}, {}},
        {"relocation without requestData sends nothing", kLive4, RequestText("41", "DeviceChangeForLogger"), false, {},
         Fault::None, "FAILURE", "400", "Invalid request parameter", "", "", "", false, 22, {}, {}, {}, {}},
        {"relocation answers the cloud's responseData", kLive4, RequestText("42", "DeviceChangeForLogger", relocation),
         false,
         {rule(0, "RelocateDevice", Action::Reply,
               Success("<responseData><p x=\"1\">moved</p><l x=\"2\">4;3</l></responseData>"))},
         Fault::None, "SUCCESS", "", "", "<responseData><p x=\"1\">moved</p><l x=\"2\">4;3</l></responseData>", "", "",
         false, 22, {}, {relocate}, {}, {}},
        {"relocation the cloud answers without responseData", kLive4,
         RequestText("43", "DeviceChangeForLogger", relocation), false, {}, Fault::None, "SUCCESS", "", "", "", "", "",
         false, 22, {}, {relocate}, {}, {}},
        {"relocation the cloud refuses", kLive4, RequestText("44", "DeviceChangeForLogger", relocation), false,
         {rule(0, "RelocateDevice", Action::Failure)}, Fault::None, "FAILURE", "500", "Send RelocateDevice failed.", "",
         "", "", false, 22, {}, {relocate}, {}, {"[ERROR] DeviceChangeRequestCommand Send RelocateDevice failed."}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const SettingsCase& c = cases[i];
        // Names the row in each failure message below; without it a failed comparison would not
        // tell which case it belongs to.
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        // The row's state before.
        for (const auto& cloud : clouds_)
            cloud->ClearRules();
        // The table is constant and its replies hold placeholders, so each rule is copied and
        // filled before it goes to its cloud.
        for (const RowRule& r : c.rules) {
            FakeCloud::Rule filled = r.rule;
            filled.reply = Fill(filled.reply);
            clouds_[r.cloud]->SetRule(r.command, filled);
        }
        const std::string live = Fill(c.live);
        // Clears both the file and the settings in memory first. A row with an empty live text
        // stops here and runs with neither.
        RemoveFile(settingsPath_);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        if (!live.empty()) {
            ASSERT_TRUE(WriteTextFile(settingsPath_, live));
            ASSERT_TRUE(LoadSettings(live));
        }
        ASSERT_NO_FATAL_FAILURE(SeedHistories());
        RemoveFile(BoxRoot() + kTimedatectl + ".args");
        RemoveFile(BoxRoot() + kTimedatectl + ".status");
        if (c.fault == Fault::TimezoneTool) {
            ASSERT_TRUE(WriteTextFile(BoxRoot() + kTimedatectl + ".status", "1"));
        }
        // Called with the temporary file's path just before it replaces the real one; returning
        // false makes the save fail. Only paths that contain SystemSetting.xml are refused, so
        // other XML files can still be written in a SettingsWrite row. It is set after the row's
        // own settings are in place.
        XmlNode::SetBeforeRenameHook([&c](const std::string& tempPath) {
            return c.fault != Fault::SettingsWrite || tempPath.find("SystemSetting.xml") == std::string::npos;
        });
        // Stopping logging falls between the save and the reload, so this is the moment at which a
        // good save can be followed by an unreadable file. The text is an unfinished tag, which no
        // XML parser accepts.
        control_.onStopLogging = [&] {
            if (c.fault == Fault::SettingsBrokenOnStop) {
                ASSERT_TRUE(WriteTextFile(settingsPath_, "<logger"));
            }
        };
        control_.Clear();
        control_.SetEditing(c.editing);
        // The clouds keep their records from row to row. These counts mark where this row's
        // requests begin: with 5 recorded before, the first one to check is index 5.
        std::vector<size_t> before;
        for (const auto& cloud : clouds_)
            before.push_back(cloud->GetRequests().size());

        LogCapture log;
        const std::string replyText = ExecuteText(Fill(c.request));
        const std::string logged = log.Text();
        // Both hooks refer to variables of this loop and are reachable from objects that outlive
        // it. They are removed before the first assertion that could leave the function.
        XmlNode::SetBeforeRenameHook(nullptr);
        control_.onStopLogging = nullptr;

        // The request goes along because the reply is checked against it. A failure here makes the
        // remaining comparisons pointless, so it is fatal.
        ASSERT_NO_FATAL_FAILURE(ExpectReply(Fill(c.request), replyText, c.status, c.code, c.message));
        const std::string responseData = SubtreeText(replyText, "responseData");
        if (c.responseData.empty()) {
            EXPECT_EQ("", responseData) << replyText;
        } else {
            EXPECT_EQ("", TreeDifference(Fill(c.responseData), responseData)) << replyText;
        }

        // For a row that starts without settings this stays empty, and then the file must still be
        // missing or empty afterwards.
        const std::string expectedFile = c.file.empty() ? live : Fill(c.file);
        const std::string file = ReadTextFile(settingsPath_);
        if (c.file != "-") {
            if (expectedFile.empty()) {
                EXPECT_EQ("", file);
            } else {
                EXPECT_EQ("", TreeDifference(expectedFile, file)) << file;
                // The tree comparison looks at content; xmllint adds an independent check of the
                // file as it lies on disk.
                EXPECT_EQ("", XmllintErrors({settingsPath_}));
            }
        }
        // Three cases: empty expects the settings from before the command, "=" expects those the
        // file should now hold, and other text is taken literally. The row with the broken reload
        // uses the first, so a reload that fails must not discard what was in force.
        const std::string expectedLive = c.liveAfter.empty() ? live : c.liveAfter == "=" ? expectedFile : Fill(c.liveAfter);
        const std::shared_ptr<const XmlNode> liveRoot = SystemSettingXmlManager::GetInstance()->GetRoot();
        if (expectedLive.empty()) {
            EXPECT_FALSE(liveRoot);
        } else if (liveRoot) {
            EXPECT_EQ("", TreeDifference(expectedLive, liveRoot->ToText())) << liveRoot->ToText();
        } else {
            ADD_FAILURE() << "no settings in force";
        }
        EXPECT_EQ(c.editingAfter, control_.IsEditing());
        EXPECT_EQ(c.historyRows / 10, SqliteRows(ocPath_, kTableOutputControlHistory)) << "output-control history";
        EXPECT_EQ(c.historyRows % 10, SqliteRows(orPath_, kTableOvgrRprHistory)) << "relay-trip history";
        EXPECT_EQ(c.calls, control_.Calls());

        // Gathers the new requests of both clouds into one list, cloud 0 first, which is the order
        // the rows must use in sent.
        std::vector<std::pair<int, FakeCloud::Recorded>> recorded;
        for (size_t k = 0; k < clouds_.size(); ++k) {
            const std::vector<FakeCloud::Recorded> all = clouds_[k]->GetRequests();
            for (size_t r = before[k]; r < all.size(); ++r)
                recorded.emplace_back(static_cast<int>(k), all[r]);
        }
        // Fatal, because the loop below uses the same index for both lists. It also catches
        // requests that a row does not expect.
        ASSERT_EQ(c.sent.size(), recorded.size());
        for (size_t s = 0; s < c.sent.size(); ++s) {
            EXPECT_EQ(c.sent[s].cloud, recorded[s].first) << "request " << s;
            EXPECT_EQ(c.sent[s].command, recorded[s].second.command) << "request " << s;
            // With an empty path only the cloud and the command are checked; rows do this where
            // another row already compares the content.
            if (!c.sent[s].path.empty()) {
                const std::string carried = SubtreeText(recorded[s].second.body, c.sent[s].path);
                EXPECT_EQ("", TreeDifference(Fill(c.sent[s].tree), carried)) << recorded[s].second.body;
            }
        }
        // Leaving the zone alone is a result as well: the tool must not have been run at all when
        // the zone stays the same.
        if (c.timezone.empty()) {
            EXPECT_FALSE(FileUtil::Exists(BoxRoot() + kTimedatectl + ".args")) << "timedatectl ran";
        } else {
            EXPECT_EQ(c.timezone, RecordedArgs(BoxRoot() + kTimedatectl));
        }
        for (const std::string& part : c.logged)
            EXPECT_NE(std::string::npos, logged.find(Fill(part))) << "missing [" << part << "] in\n" << logged;
    }
}

// The cloud's valid-time windows were saved but not put in force until the
// next start, so errors outside them were still reported.
TEST_F(SettingsCommandsTest, ARestoreOfOtherValidTimeWindowsPutsThemInForce)
{
    // Makes the window manager follow the settings, so that a change of settings reaches it
    // without a restart. The listener is taken away again at the end of the test.
    VaildTimeManager::ConnectToSettings();
    VaildTimeManager* windows = VaildTimeManager::GetInstance();
    windows->SetErrorValidTime(nullptr);
    std::atomic<int> jobs{0};
    // Stands in for the job queue: a report is counted and then cancelled, so nothing is sent and
    // the number of jobs equals the number of reported changes.
    LoggerJobQueue::SetEnqueuer([&jobs](Request::Ptr request) {
        ++jobs;
        request->Cancel();
    });
    // Reports the same contact change each time it is called, so the two calls below differ only
    // in the windows in force.
    const auto contactChange = [] {
        auto changes = std::make_shared<ContactChangeList>();
        changes->push_back(std::make_shared<ContactChange>(1, "ON", TimeStamp()));
        ErrorManager::GetInstance()->InputContactChange(changes);
    };
    const std::string live = Fill(kLive4);
    ASSERT_TRUE(WriteTextFile(settingsPath_, live));
    ASSERT_TRUE(LoadSettings(live));
    // No window yet: a change is reported.
    contactChange();
    // The baseline. If the change were not reported here, a count that stays at 1 after the
    // restore would prove nothing.
    EXPECT_EQ(1, jobs.load());

    // The cloud keeps windows that hold no hour, one for each month: the
    // restore picks the month's by the clock it reads, which may have turned
    // to the next month since the test began.
    std::string window;
    // Start and end are both 0, so each window is empty and every moment of the month lies outside
    // it.
    for (int month = 1; month <= 12; ++month)
        window += "<validTime month=\"" + std::to_string(month) +
                  "\"><startTime>0</startTime><endTime>0</endTime></validTime>";
    const std::string general = General("@URL@", true, "Asia/Tokyo", "1");
    // Cuts off the closing tag of the general part, appends both groups of windows and closes it
    // again. The windows must sit inside that element, and General has no argument for them.
    const std::string kept =
        Logger(" loggerId=\"LG9\" plantId=\"PL9\"",
               general.substr(0, general.size() - std::string("</general>").size()) + "<errorValidTime>" + window +
                   "</errorValidTime><measurementValidTime>" + window + "</measurementValidTime></general>" + kChannels);
    clouds_[1]->SetRule("ReplaceConfig", CloudRule(Action::Reply, Fill(Success("<responseData>" + kept + "</responseData>"))));
    const std::string reply = ExecuteText(
        Fill(RequestText("38", "RestoreConfigForLogger", Param("1", "PL9") + Param("2", "LG9") + Param("3", "@URL2@"))));
    // The reply is matched with a request of the same id and command; the parameters are left out
    // here.
    ASSERT_NO_FATAL_FAILURE(ExpectReply(RequestText("38", "RestoreConfigForLogger"), reply, "SUCCESS", "", ""));

    // Checks the windows directly before the behaviour that depends on them, so a failure tells
    // whether the windows or the reporting went wrong.
    EXPECT_FALSE(windows->IsErrorValidTime(TimeStamp()));
    EXPECT_FALSE(windows->IsMeasurementValidTime(TimeStamp()));
    LogCapture log(0);
    contactChange();
    // Still 1, the baseline report: the second change reached the error manager but produced no
    // job. The log line below shows that it was held back and not lost.
    EXPECT_EQ(1, jobs.load()) << "a change outside the window was reported";
    EXPECT_TRUE(log.Contains("[DEBUG] DI/DO Command was not sent : output contact changed [1-ON].")) << log.Text();

    // The enqueuer refers to the local counter, so it must be removed before the test returns. The
    // windows are cleared because the manager is shared with other tests.
    LoggerJobQueue::SetEnqueuer(nullptr);
    SystemSettingXmlManager::SetGeneralListener(nullptr);
    windows->SetErrorValidTime(nullptr);
    windows->SetMeasurementValidTime(nullptr);
}

// An automatic edit that comes while the command saves waits for the save
// and is then made on the new file: neither overwrites the other.
TEST_F(SettingsCommandsTest, AnAutomaticEditDuringTheSaveIsKept)
{
    // Cooperation is off before and after the edit, so no cloud exchange takes place and the save
    // is the only step in which the two threads meet.
    const std::string live = Fill(kLive2);
    ASSERT_TRUE(WriteTextFile(settingsPath_, live));
    ASSERT_TRUE(LoadSettings(live));
    // Only the zone changes. Together with the date set by the other thread this gives two
    // separate marks, one for each writer.
    const std::string body = General("@URL@", false, "Europe/Berlin") + kChannels;
    const std::thread::id commandThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable done;
    bool editDone = false;
    bool editResult = false;
    std::thread edit;
    std::atomic<bool> started{false};
    std::thread::id saver;
    // Starts the competing edit at the critical moment, when the command has written its temporary
    // file but not yet put it in place. It returns true on all paths, so no save is refused.
    XmlNode::SetBeforeRenameHook([&](const std::string& tempPath) {
        // The edit's own save comes through this hook as well. The exchange lets only the first
        // settings save start a thread; without it the second would assign to a thread that is
        // still joinable, which terminates the program.
        if (tempPath.find("SystemSetting.xml") == std::string::npos || started.exchange(true))
            return true;
        saver = std::this_thread::get_id();
        edit = std::thread([&] {
            const bool result = SystemSettingXmlManager::GetInstance()->SetPvStartupDate("2024-05-01");
            // The result and the flag are set under the mutex that the waiting side holds while it
            // tests the flag, so the notification cannot be missed.
            std::lock_guard<std::mutex> lock(mutex);
            editResult = result;
            editDone = true;
            done.notify_all();
        });
        // Gives an edit that does not have to wait the time to finish before
        // the command's file replaces its own.
        std::unique_lock<std::mutex> lock(mutex);
        // The wait has to be limited. An edit that waits for this save cannot finish until the
        // hook returns, so waiting for it without end would block both threads. In that case the
        // 300 ms simply run out and the save goes on.
        done.wait_for(lock, std::chrono::milliseconds(300), [&] { return editDone; });
        return true;
    });
    const std::string replyText = ExecuteText(Fill(RequestText("1", "SettingEditEndForLogger", Logger(kIds, body))));
    // If no settings save happened, the hook never started the thread, and joining it would throw.
    ASSERT_TRUE(edit.joinable()) << "the settings were not saved";
    // Must come before the hook is removed and before the files are read: the edit may still be
    // waiting for its turn or saving, and its save uses the hook, which refers to variables of
    // this test.
    edit.join();
    XmlNode::SetBeforeRenameHook(nullptr);
    // The rename hook ran on the thread that executed the command, so the save is finished by the
    // time the reply is returned.
    EXPECT_EQ(commandThread, saver) << "the command saves on its own thread";
    EXPECT_EQ("SUCCESS", ParseReply(replyText).status) << replyText;
    EXPECT_TRUE(editResult);
    // Both the file and the settings in force must hold the zone from the command and the date
    // from the edit. If the edit had been made on the old file, one of the two marks would be
    // missing from the text that was written last.
    for (const std::string& text : {ReadTextFile(settingsPath_), SystemSettingXmlManager::GetInstance()->GetRoot()->ToText()}) {
        EXPECT_NE(std::string::npos, text.find("Europe/Berlin")) << text;
        EXPECT_NE(std::string::npos, text.find("<pvStartupDate>2024-05-01</pvStartupDate>")) << text;
    }
}

} // namespace
} // namespace test
} // namespace tarn

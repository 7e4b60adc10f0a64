/*
 * Runs a LoggerServer in the test process and drives its maintenance pages over loopback HTTP,
 * checking each answer together with what the request left behind: the settings file, the settings
 * in force, the log and the rows of the two history databases. The base fixture saves the settings
 * and starts the server, and the derived fixtures put a plant in force on top of it, so their
 * set-up calls the base first and their tear-down calls it last. The settings managers, the
 * databases and the log level are shared by the whole process, so what one test changes there
 * stays for the next unless it is put back.
 */
#include "acquisition/measurement_value_manager.h"
#include "command/command_test_support.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"
#include "http/my_http_request_handler.h"
#include "log/log_text.h"
#include "log/logger_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The same serial and versions the box-tool stand-ins report, so that the
// defaults put in force match the settings already there.
const std::string kPlant = "<logger loggerId=\"LG1\" plantId=\"PL1\"><general><serverUrl>http://127.0.0.1:9/"
                           "</serverUrl><cloudCooperation>0</cloudCooperation><system><timezone>Asia/Tokyo"
                           "</timezone></system></general><channelList><channel no=\"1\"><addressList>"
                           "<address no=\"1\"><deviceId>1</deviceId><deviceName>PCS &lt;1&gt;&amp;&quot;A&quot;"
                           "</deviceName><type>PCS</type></address>"
                           "<address no=\"2\"><deviceId>2</deviceId><deviceName>Load</deviceName><type>PMP</type>"
                           "</address></addressList></channel><channel no=\"2\"><addressList><address no=\"5\">"
                           "<deviceId>3</deviceId><deviceName>Sun</deviceName><type>IrradiationMeter</type>"
                           "</address></addressList></channel></channelList></logger>";

// Gives each test a running server and the logger settings it works on. The manager is reached
// through GetInstance, so the requests the server handles and the checks of the test see the same
// object.
class MaintenancePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_ = LoggerSettingXmlManager::GetInstance();
        // Stored() reads the file and not the manager, so the file has to exist with the current
        // settings before the first request.
        ASSERT_TRUE(settings_->Save());
        settingsFile_ = FileUtil::GetInstance()->GetLoggerSettingXmlPath();
        server_.Start();
        ASSERT_TRUE(server_.IsRunning());
        port_ = server_.GetPort();
    }

    // The server stops first, so that no request can change the settings while they are put back.
    // The defaults are saved as well as set, because the file outlives the test just as the
    // manager does. The level is set back because requests such as /ChangeLogLevel4 change it.
    void TearDown() override
    {
        server_.Stop();
        settings_->SetDefaults();
        settings_->Save();
        LoggerLog::SetLogLevel(1);
    }

    // Reads one setting straight from the file by XPath, past the manager, so a change that was
    // made in memory but not saved is seen. An element that does not exist reads as an empty
    // string, which the tests use to tell that a key was not added.
    std::string Stored(const std::string& key) const { return XPathText(settingsFile_, "/LoggerSetting/" + key); }

    LoggerSettingXmlManager* settings_ = nullptr;
    std::string settingsFile_;
    // Port 0 lets the system pick a free port, so the real number is known only once the server
    // has started; SetUp reads it into port_ after that.
    LoggerServer server_{0};
    Poco::UInt16 port_ = 0;
};

// The rows run in order on one server and each starts from what the rows before it stored.
// /ChangeLogLevel4 stores 4, the refused 5 and X must leave that 4, and /ChangeLogLevel/x12 then
// makes it 2, which /FlushLog still finds at the end. Moving or adding a row can therefore change
// what later rows expect.
TEST_F(MaintenancePagesTest, EachPathGivesItsAnswerAndLeavesTheSettingsFileAsExpected)
{
    const std::string home = BoxRoot() + "/sd2";
    struct Case
    {
        std::string uri;
        std::string answer;
        std::string key;
        std::string stored;
    };
    // The first slash after the key ends it and the rest is the value, slashes included:
    // SFTPServerURL/a/b/c stores "a/b/c". A key without a value, with or without the last slash,
    // is refused and the stored value stays. A path that only begins like a change request, such
    // as /ChangeLoggerSettings/a/b, gets FAILURE and not "Unknown Request".
    const std::vector<Case> cases = {
        {"/GetLog", "SUCCESS", "LogLevel", "1"},
        {"/DatabaseSample", "Unknown Request", "LogLevel", "1"},
        {"/ChangeLogLevel", "Unknown Request", "LogLevel", "1"},
        {"/GetLog?x=1", "Unknown Request", "LogLevel", "1"},
        {"/getlog", "Unknown Request", "LogLevel", "1"},
        {"/", "Unknown Request", "LogLevel", "1"},
        {"/ChangeLogLevel4", "SUCCESS", "LogLevel", "4"},
        {"/ChangeLogLevel5", "FAILURE", "LogLevel", "4"},
        {"/ChangeLogLevelX", "FAILURE", "LogLevel", "4"},
        {"/ChangeLogLevel/x12", "SUCCESS", "LogLevel", "2"},
        {"/ChangeLoggerSetting/SdcardPath/" + home, "SUCCESS", "SdcardPath", home},
        {"/ChangeLoggerSetting/SdcardPath", "FAILURE", "SdcardPath", home},
        {"/ChangeLoggerSetting/SdcardPath/", "FAILURE", "SdcardPath", home},
        {"/ChangeLoggerSettings/a/b", "FAILURE", "a", ""},
        {"/ChangeLoggerSetting/Unknown/x", "SUCCESS", "Unknown", "x"},
        {"/ChangeLoggerSetting/AfterSummaryCloudSendInterval/301", "SUCCESS", "AfterSummaryCloudSendInterval", "301"},
        {"/ChangeLoggerSetting/AfterSummaryCloudSendInterval/300", "SUCCESS", "AfterSummaryCloudSendInterval", "300"},
        {"/ChangeLoggerSetting/LoggerLogMaxFileSize/lots", "SUCCESS", "LoggerLogMaxFileSize", "lots"},
        {"/ChangeLoggerSetting/LoggerLogMaxFileSize/2MB", "SUCCESS", "LoggerLogMaxFileSize", "2MB"},
        {"/ChangeLoggerSetting/SFTPUserName/<script>alert(1)</script>", "SUCCESS", "SFTPUserName",
         "<script>alert(1)</script>"},
        {"/ChangeLoggerSetting/SFTPServerURL/a/b/c", "SUCCESS", "SFTPServerURL", "a/b/c"},
        {"/FlushLog", "Log flush success.", "LogLevel", "2"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + c.uri);
        const HttpReply reply = Get(port_, c.uri);
        // A refusal is told by the body alone: the status is 200 and the type text/html for
        // FAILURE and "Unknown Request" too.
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ("text/html", reply.contentType);
        EXPECT_EQ(c.answer + "\n", reply.body);
        EXPECT_EQ(c.stored, Stored(c.key));
    }

    // A key naming a program the logger runs or a box file outside the data
    // home is never changed from the network.
    const std::vector<std::string> protectedKeys = {
        kLoggerSettingSFTPOperationScriptPath,       kLoggerSettingPostCloudCooperationScriptPath,
        kLoggerSettingComSocketPath,                 kLoggerSettingPackageListFilePath,
        kLoggerSettingTarnwickWatchdogFilePath,      kLoggerSettingTarnwickComWatchdogFilePath,
        kLoggerSettingFirstLoadSystemSettingXmlPath, kLoggerSettingLoggerBootStatusFilePath,
        kLoggerSettingIsUpdateFailedFilePath,
    };
    for (const std::string& key : protectedKeys) {
        SCOPED_TRACE(key);
        // The value must not be empty, or a missing element would compare equal to itself before
        // and after and the row would prove nothing.
        const std::string before = Stored(key);
        ASSERT_FALSE(before.empty());
        // The second slash belongs to the value, which makes it the absolute path /tmp/evil.sh.
        EXPECT_EQ("FAILURE\n", Get(port_, "/ChangeLoggerSetting/" + key + "//tmp/evil.sh").body);
        EXPECT_EQ(before, Stored(key));
        // The manager is checked as well as the file, since a change held only in memory would
        // already be in force and would reach the file with the next save.
        EXPECT_EQ(before, settings_->GetString(key));
    }

    // The settings page shows what was stored, escaped.
    const std::string page = Get(port_, "/GetLoggerSettings").body;
    // Position 0 means that the page begins with this text, not merely that it holds it.
    EXPECT_EQ(0u, page.find("<!DOCTYPE html><title>LoggerSetting</title><table border=\"1\" cellspacing=\"0\" "
                            "cellpadding=\"5\"><tr><td>"))
        << page;
    EXPECT_NE(std::string::npos, page.find("<tr><td>SFTPUserName</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"))
        << page;
    EXPECT_EQ(std::string::npos, page.find("<script>")) << page;
    EXPECT_NE(std::string::npos, page.find("<tr><td>SdcardPath</td><td>" + home + "</td></tr>")) << page;
    // "</table>\n" is 9 characters long, so a first match at size - 9 means that the table closes
    // once and nothing follows it.
    EXPECT_EQ(page.size() - 9, page.find("</table>\n"));
}

// Unknown keys and values outside a key's load check were refused; the page
// takes any key and any value, but never a key that names a program or a
// box file, nor one the settings file could not hold.
TEST_F(MaintenancePagesTest, ChangeLoggerSettingTakesAnyKeyAndValueTheFileCanHold)
{
    // Taken before any request, as the refused row at the end of the table compares both the file
    // and the getter with it.
    const std::string script = Stored(kLoggerSettingSFTPOperationScriptPath);
    ASSERT_FALSE(script.empty());
    struct Case
    {
        std::string uri;
        std::string answer;
        std::string key;     // empty: the file keeps its number of elements
        std::string stored;  // in the file afterwards; empty: no such element
        // Asks the manager for the value in force, which need not be the one stored.
        // AfterSummaryCloudSendInterval is 301 in the file while its getter gives 120000, and
        // SelfConsumptionPcsRateResetInterval is 9 in the file while its getter gives 60.
        std::function<bool()> getter;
    };
    const std::vector<Case> cases = {
        {"/ChangeLoggerSetting/PlantNote/roof-east", "SUCCESS", "PlantNote", "roof-east",
         [&] { return settings_->GetString("PlantNote") == "roof-east"; }},
        {"/ChangeLoggerSetting/SelfConsumptionPcsRateResetInterval/9", "SUCCESS",
         "SelfConsumptionPcsRateResetInterval", "9", [&] { return settings_->GetSelfConsumptionPcsRateResetInterval() == 60; }},
        {"/ChangeLoggerSetting/AfterSummaryCloudSendInterval/301", "SUCCESS", "AfterSummaryCloudSendInterval", "301",
         [&] { return settings_->GetAfterSummaryCloudSendInterval() == 120000; }},
        {"/ChangeLoggerSetting/OVGRInputContactNumber/0", "SUCCESS", "OVGRInputContactNumber", "0",
         [&] { return settings_->GetOVGRInputContactNumber() == 0; }},
        // Keys that are no element name of their own: the file gains nothing.
        {"/ChangeLoggerSetting/1st/x", "FAILURE", "", "", [&] { return settings_->GetString("1st").empty(); }},
        {"/ChangeLoggerSetting/a:b/x", "FAILURE", "", "", [&] { return settings_->GetString("a:b").empty(); }},
        {"/ChangeLoggerSetting/a%20b/x", "FAILURE", "", "", [&] { return settings_->GetString("a%20b").empty(); }},
        {"/ChangeLoggerSetting/" + kLoggerSettingSFTPOperationScriptPath + "//tmp/evil.sh", "FAILURE",
         kLoggerSettingSFTPOperationScriptPath, script,
         [&] { return settings_->GetSFTPOperationScriptPath() == script; }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + c.uri);
        // Counted anew for each row, because rows that succeed may add an element, as PlantNote
        // does.
        const std::string elementsBefore = XPathText(settingsFile_, "count(/LoggerSetting/*)");
        const HttpReply reply = Get(port_, c.uri);
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ(c.answer + "\n", reply.body);
        // A key such as "1st" or "a:b" cannot be looked up as an element in an XPath, so an
        // unchanged number of elements stands for "nothing was added".
        if (c.key.empty())
            EXPECT_EQ(elementsBefore, XPathText(settingsFile_, "count(/LoggerSetting/*)"));
        else
            EXPECT_EQ(c.stored, Stored(c.key));
        EXPECT_TRUE(c.getter());
        // xmllint returns 0 only when it can parse the file, so a key or value that broke the XML
        // is caught at the row that wrote it.
        EXPECT_EQ(0, ProcessRunner::Run("/usr/bin/xmllint", {"--noout", settingsFile_}));
    }

    // A value the file cannot hold (a control character, bytes that are no
    // UTF-8) is refused, and later changes are still saved.
    for (const std::string& value : {std::string("a\x01" "b"), std::string("a\xC0\xAF")}) {
        // The request is written byte for byte, so the value reaches the server unencoded. The
        // first literal is split in two because "\x01b" would be read as one hex escape, with the
        // b as a digit.
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /ChangeLoggerSetting/PlantNote/" + value + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(client.ReadAnswer(std::chrono::milliseconds(30000)));
        EXPECT_EQ("FAILURE\n", client.Body());
        // The refused value must not stay in memory either: it would be part of the next save and
        // make that one fail too. The change to roof-west below shows that saving still works.
        EXPECT_EQ("roof-east", settings_->GetString("PlantNote"));
    }
    EXPECT_EQ("SUCCESS\n", Get(port_, "/ChangeLoggerSetting/PlantNote/roof-west").body);
    EXPECT_EQ("roof-west", Stored("PlantNote"));

    // At the next load the key's own check applies; the added key stays.
    settings_->Load();
    // The stored 0 was in force until this load, as the getter in the table shows, and only now
    // gives way to 2. The stored 9 reads as 60 here through GetString too, where before the load
    // only its own getter was checked.
    EXPECT_EQ("2", settings_->GetString(kLoggerSettingOVGRInputContactNumber));
    EXPECT_EQ("60", settings_->GetString(kLoggerSettingSelfConsumptionPcsRateResetInterval));
    EXPECT_EQ("roof-west", settings_->GetString("PlantNote"));
}

TEST_F(MaintenancePagesTest, ThePasswordIsStoredButNeverShownNorLogged)
{
    // The two passwords cover different leaks. The first has characters that are escaped in XML
    // and HTML, so it tests the storing, but a search for its raw text would miss an escaped copy.
    // The second has none, so a copy of it is found escaped or not. It must be a word that occurs
    // nowhere else on the page or in the log.
    const std::vector<std::string> passwords = {"s3cr&t\"<x>", "qova"};
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        LogCapture log;
        EXPECT_EQ("SUCCESS\n", Get(port_, "/ChangeLoggerSetting/SFTPPass/" + password).body);
        const std::string page = Get(port_, "/GetLoggerSettings").body;
        const std::string logged = log.Text();
        EXPECT_EQ(password, Stored(kLoggerSettingSFTPPass));
        EXPECT_NE(std::string::npos, page.find("<tr><td>SFTPPass</td><td>" + LoggerSettingXmlManager::kMaskedValue +
                                               "</td></tr>"))
            << page;
        EXPECT_EQ(std::string::npos, page.find(password)) << page;
        // The line has to be there, cut right after the slash behind the key. Without this check
        // the next one would also pass if the request were not logged at all.
        EXPECT_NE(std::string::npos, logged.find("LoggerServer Get request [/ChangeLoggerSetting/SFTPPass/]"))
            << logged;
        EXPECT_EQ(std::string::npos, logged.find(password)) << logged;
    }
}

// Debug texts of the requests are written only when Debug is on.
TEST_F(MaintenancePagesTest, RequestsAreLoggedAtDebugOnly)
{
    const std::string request = RequestText("5", "GetLoggerStateForLogger");
    {
        // Level 1 leaves Debug out and level 0 lets it through. The block ends this capture before
        // the second one starts, so each holds the lines of its own requests.
        LogCapture log(1);
        Get(port_, "/GetLog");
        Post(port_, request);
        EXPECT_EQ(std::string::npos, log.Text().find("LoggerServer")) << log.Text();
    }
    LogCapture log(0);
    Get(port_, "/GetLog");
    const std::string reply = Post(port_, request).body;
    const std::string logged = log.Text();
    EXPECT_NE(std::string::npos, logged.find("[DEBUG] LoggerServer Get request [/GetLog]")) << logged;
    // Each on one line of the log.
    EXPECT_NE(std::string::npos, logged.find("[DEBUG] LoggerServer ReceiveRequest [" + LogText::OneLine(request) + "]"))
        << logged;
    EXPECT_NE(std::string::npos, logged.find("[DEBUG] LoggerServer Responce [" + LogText::OneLine(reply) + "]"))
        << logged;
}

class ResetLoggerTest : public MaintenancePagesTest
{
protected:
    void SetUp() override
    {
        MaintenancePagesTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(InstallBoxStandIns());
        ASSERT_NO_FATAL_FAILURE(InstallBoardCode("BOARD-7"));
        FileUtil* files = FileUtil::GetInstance();
        defaultsPath_ = files->GetDefaultSystemSettingXmlPath();
        // Each history is a file named after its table. The tests count the rows in these files
        // directly and not through the database classes whose clearing they check.
        ocPath_ = files->GetOutputControlHistoryDirectory() + "/" + kTableOutputControlHistory + ".db";
        orPath_ = files->GetOvgrRprHistoryDirectory() + "/" + kTableOvgrRprHistory + ".db";
        // The file has to be written before Load, which puts the plant in force from it.
        ASSERT_TRUE(WriteTextFile(files->GetSystemSettingXmlPath(), kPlant));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    }

    void TearDown() override
    {
        ::unlink(defaultsPath_.c_str());
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        MaintenancePagesTest::TearDown();
    }

    // Leaves exactly one row in each history, whatever was there before, so that a count of 1
    // afterwards means "kept" and 0 means "cleared". Its assertions end only this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    static void SeedHistories()
    {
        OCHistoryDatabase* oc = OCHistoryDatabase::GetInstance();
        ORHistoryDatabase* relay = ORHistoryDatabase::GetInstance();
        ASSERT_TRUE(oc->DeleteAllOCHistory());
        ASSERT_TRUE(relay->DeleteAllORHistory());
        auto rate = std::make_shared<OutputControlHistoryData>();
        rate->date = std::time(nullptr) - 300;
        rate->rate = 50;
        auto trip = std::make_shared<OvgrRprHistoryData>();
        trip->error_date = std::time(nullptr) - 300;
        trip->error_type = 1;
        ASSERT_TRUE(oc->InsertOutputControlHistory({rate}));
        ASSERT_TRUE(relay->InsertOvgrRprHistory({trip}));
    }

    std::string defaultsPath_;
    std::string ocPath_;
    std::string orPath_;
};

// The histories used to be cleared before the reset ran, so a reset that
// failed lost them.
TEST_F(ResetLoggerTest, ClearsTheHistoriesOnlyOnceTheDefaultsAreInForce)
{
    RecordingLoggerControl control;
    struct Case
    {
        const char* what;
        bool defaults;
        bool control;
        std::string status; // empty: the answer is the message below
        int rowsAfter;
    };
    // Each of the first two rows takes away one thing the reset needs, the defaults file or the
    // control, and expects the row of each history to survive. Only the third has both, and only
    // there do the counts fall to 0.
    const std::vector<Case> cases = {
        {"no default settings file", false, true, "", 1},
        {"the reset command fails", true, false, "FAILURE", 1},
        {"the reset command succeeds", true, true, "SUCCESS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded for every row, because a reset that succeeds empties both histories.
        ASSERT_NO_FATAL_FAILURE(SeedHistories());
        ::unlink(defaultsPath_.c_str());
        if (c.defaults) {
            ASSERT_TRUE(WriteTextFile(defaultsPath_, kPlant));
        }
        // Declared outside the condition so that the control stays installed during the request,
        // and destroyed at the end of each round so that the next row starts without one.
        std::unique_ptr<ScopedLoggerControl> installed;
        if (c.control)
            installed = std::make_unique<ScopedLoggerControl>(&control);
        const HttpReply reply = Get(port_, "/ResetLogger");
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ("text/html", reply.contentType);
        // A missing defaults file is answered with a plain line of text, while the other outcomes
        // come as a reply document that has to be parsed for its status.
        if (c.status.empty()) {
            EXPECT_EQ("Default SystemSetting.xml not found.\n", reply.body);
        } else {
            const ReplyFields fields = ParseReply(reply.body);
            EXPECT_TRUE(fields.parsed) << reply.body;
            EXPECT_EQ(c.status, fields.status) << reply.body;
        }
        EXPECT_EQ(c.rowsAfter, SqliteRowCount(ocPath_, kTableOutputControlHistory));
        EXPECT_EQ(c.rowsAfter, SqliteRowCount(orPath_, kTableOvgrRprHistory));
    }
}

// The histories were cleared after logging had started again on the
// defaults, so a rate change or a trip recorded in that window was lost.
TEST_F(ResetLoggerTest, ClearsTheHistoriesAfterTheSaveAndBeforeLoggingStartsOnTheDefaults)
{
    ASSERT_TRUE(WriteTextFile(defaultsPath_, kPlant));
    RecordingLoggerControl control;
    ScopedLoggerControl installed(&control);
    // The moments at which a row can be written, in the order they come. The clearing has to fall
    // between the second and the third, so rows of the first two are gone afterwards and rows of
    // the last two are kept.
    enum class Step { BeforeTheReset, AsLoggingStops, AsLoggingStartsOnTheDefaults, AfterTheReply };
    const struct {
        const char* what;
        Step step;
        bool kept;
    } cases[] = {
        {"a row written before the reset", Step::BeforeTheReset, false},
        {"a row written as logging on the old settings stops", Step::AsLoggingStops, false},
        {"a row written as logging starts on the defaults", Step::AsLoggingStartsOnTheDefaults, true},
        {"a row written after the reply", Step::AfterTheReply, true},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.what);
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
        ASSERT_TRUE(ORHistoryDatabase::GetInstance()->DeleteAllORHistory());
        // Adding the index gives each case a date of its own: with the clock standing still, case
        // 0 writes now - 600 and case 3 writes now - 597.
        const std::int64_t date = std::time(nullptr) - 600 + static_cast<std::int64_t>(i);
        // Writes one row to each history. The date is captured by value, so the copy handed to the
        // control as a hook does not depend on this scope.
        const auto write = [date] {
            auto rate = std::make_shared<OutputControlHistoryData>();
            rate->date = date;
            rate->rate = 40;
            auto trip = std::make_shared<OvgrRprHistoryData>();
            trip->error_date = date;
            trip->error_type = 2;
            EXPECT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({rate}));
            EXPECT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({trip}));
        };
        // The lambda is wrapped because a lambda and nullptr have no common type for the
        // conditional. Both hooks are assigned in every round, so the hook of the case before is
        // gone.
        control.onStopLogging = c.step == Step::AsLoggingStops ? std::function<void()>(write) : nullptr;
        control.onStartLogging =
            c.step == Step::AsLoggingStartsOnTheDefaults ? std::function<void()>(write) : nullptr;
        if (c.step == Step::BeforeTheReset)
            write();
        // Forgets the calls of earlier rounds, so that the comparison below sees just the two
        // calls of this reset.
        control.Clear();
        LogCapture log(0);
        const HttpReply reply = Get(port_, "/ResetLogger");
        if (c.step == Step::AfterTheReply)
            write();
        EXPECT_EQ("SUCCESS", ParseReply(reply.body).status) << reply.body;
        // The inner parentheses keep the macro from taking the comma between the braces as the end
        // of its first argument.
        EXPECT_EQ((std::vector<std::string>{"StopLogging", "StartLogging"}), control.Calls());
        EXPECT_EQ(c.kept ? 1 : 0, SqliteRowCount(ocPath_, kTableOutputControlHistory));
        EXPECT_EQ(c.kept ? 1 : 0, SqliteRowCount(orPath_, kTableOvgrRprHistory));
        // A clearing that fails does not change the reply, so the log is the place where it shows.
        EXPECT_EQ(std::string::npos, log.Text().find("History failed.")) << log.Text();
    }
    control.onStopLogging = nullptr;
    control.onStartLogging = nullptr;
}

// A failed clearing was not logged with the lines of the other clearings.
TEST_F(ResetLoggerTest, AFailedClearingIsLoggedAndTheResetGoesOn)
{
    ASSERT_TRUE(WriteTextFile(defaultsPath_, kPlant));
    // An SQLite trigger fires once for each row deleted. On an empty table the clearing would
    // succeed despite the trigger, and there would be no failure to log.
    ASSERT_NO_FATAL_FAILURE(SeedHistories());
    RecordingLoggerControl control;
    ScopedLoggerControl installed(&control);
    // Makes each DELETE on the table fail from inside the database file: RAISE(ABORT) ends the
    // statement with an error and undoes what it had changed.
    const auto refuse = [](const std::string& path, const std::string& table) {
        ToolOutput("/usr/bin/sqlite3",
                   {path, "CREATE TRIGGER refuse BEFORE DELETE ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"});
    };
    refuse(ocPath_, kTableOutputControlHistory);
    refuse(orPath_, kTableOvgrRprHistory);
    // Level 0, as the lines looked for are Debug lines.
    LogCapture log(0);
    const HttpReply reply = Get(port_, "/ResetLogger");
    // A trigger is stored in the database file and not in the connection. It is dropped before the
    // checks, or the next test that empties the histories would be refused as well.
    ToolOutput("/usr/bin/sqlite3", {ocPath_, "DROP TRIGGER refuse;"});
    ToolOutput("/usr/bin/sqlite3", {orPath_, "DROP TRIGGER refuse;"});
    EXPECT_EQ("SUCCESS", ParseReply(reply.body).status) << reply.body;
    // Logging starts again although neither history could be cleared.
    EXPECT_EQ((std::vector<std::string>{"StopLogging", "StartLogging"}), control.Calls());
    EXPECT_TRUE(log.Contains("[DEBUG] LoggerServer Delete Output Conytol History failed.")) << log.Text();
    EXPECT_TRUE(log.Contains("[DEBUG] LoggerServer Delete OVGR,UPR,RPR History failed.")) << log.Text();
}

// Puts only the plant in force, which names the devices the page lists and gives their types.
class MeasurementPageTest : public MaintenancePagesTest
{
protected:
    void SetUp() override
    {
        MaintenancePagesTest::SetUp();
        ASSERT_TRUE(WriteTextFile(FileUtil::GetInstance()->GetSystemSettingXmlPath(), kPlant));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    }
    void TearDown() override
    {
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        MaintenancePagesTest::TearDown();
    }
};

TEST_F(MeasurementPageTest, ListsTheCatalogueValuesOfEveryDeviceEscaped)
{
    // In POSIX notation JST-9 is nine hours ahead of UTC, so the sample at 03:15:00 UTC has to
    // appear as 12:15:00 whatever the zone of the machine.
    ScopedTimeZone zone("JST-9");
    MeasurementValueManager* catalogue = MeasurementValueManager::GetInstance();
    // The id joins the channel and the address, two digits each: "0101" is channel 1 address 1,
    // the PCS of the plant, and "0102" is the Load beside it.
    auto pcs = std::make_shared<MeasurementDevice>("0101");
    auto power = std::make_shared<MeasurementValue>("0101", "01", "111202", "kW");
    // UTC, as the cloud documents write it.
    const TimeStampPtr at = TimeStamp::ParseCompactString("20240312031500");
    ASSERT_TRUE(at);
    // Shown with three decimals, rounded and followed by the unit: 1234.56789 becomes 1234.568kW.
    // The -0.5 of the meter is filled up to -0.500.
    power->SetValue(at, 1234.56789);
    pcs->AddMeasurementValue(power);
    // No sample yet.
    pcs->AddMeasurementValue(std::make_shared<MeasurementValue>("0101", "00", "101100", "V"));
    // Not in the catalogue of the class.
    pcs->AddMeasurementValue(std::make_shared<MeasurementValue>("0101", "01", "999999", "<b>"));
    catalogue->AddMeasurementDevice(pcs);
    auto meter = std::make_shared<MeasurementDevice>("0102");
    auto energy = std::make_shared<MeasurementValue>("0102", "02", "603202", "<k&Wh>");
    energy->SetValue(at, -0.5);
    meter->AddMeasurementValue(energy);
    catalogue->AddMeasurementDevice(meter);
    // Channel 2 address 5 ("0205") is not registered: no row.

    const HttpReply reply = Get(port_, "/ShowReceiveValue");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("text/html", reply.contentType);
    // The whole page is compared, so a row for the value outside the catalogue or for the device
    // not registered would fail the test. The order is not that of adding: the voltage was added
    // after the power but comes first. Its branch 00 is shown as 01, and its time and value stay
    // empty for want of a sample.
    const std::string expected =
        "<!DOCTYPE html><head><meta charset=\"UTF-8\"/><title>Measurement Value</title></head>"
        "<h1>Measurement Value</h1><table border=\"1\" cellspacing=\"0\" cellpadding=\"5\">"
        "<tr><th>Device name</th><th>Item name</th><th>Branch number</th><th>Time</th><th>Value</th></tr>"
        "<tr><td>PCS &lt;1&gt;&amp;&quot;A&quot;</td><td>入力電圧</td><td>01</td><td></td><td></td></tr>"
        "<tr><td>PCS &lt;1&gt;&amp;&quot;A&quot;</td><td>出力電力</td><td>01</td><td>2024-03-12 12:15:00</td>"
        "<td>1234.568kW</td></tr>"
        "<tr><td>Load</td><td>積算電力量</td><td>02</td><td>2024-03-12 12:15:00</td><td>-0.500&lt;k&amp;Wh&gt;</td>"
        "</tr></table>\n";
    EXPECT_EQ(expected, reply.body);
}

} // namespace
} // namespace test
} // namespace tarn

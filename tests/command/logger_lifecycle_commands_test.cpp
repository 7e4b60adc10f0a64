#include "command/box_tool_runner.h"
#include "command/command_test_support.h"
#include "command/restart_request_command.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// With cooperation and both ids set but this part left out, the expected cloud state is 1.
const std::string kAddress = "<channelList><channel no=\"1\"><addressList><address no=\"1\"><deviceId>1</deviceId>"
                             "</address></addressList></channel></channelList>";
// With the address and both ids set but this part left out, the expected cloud state is 2.
const std::string kCooperation =
    "<general><serverUrl>https://cloud.invalid</serverUrl><cloudCooperation>1</cloudCooperation></general>";
// The leading blank is needed because Settings() puts the attributes directly behind the element
// name.
const std::string kIds = " loggerId=\"LG1\" plantId=\"PL1\"";

// The box tools, by their box path.
const std::string kKillall = kBoxKillall;
const std::string kReset = kBoxNetworkResetScript;
const std::string kUpdate = kBoxPackageUpdateScript;
const std::string kSetDate = kBoxSetDateScript;

using Args = std::vector<std::string>;
using ToolCalls = std::map<std::string, Args>;

// One row of the table: what is prepared before the request, then what must hold after it. Empty
// lists are checked too: an empty controlCalls or toolCalls means that nothing may have been
// called, not that the row does not care.
struct LifecycleCase
{
    const char* what;
    std::string request;
    std::string settings;         // plant settings body and root attributes; empty keeps the default
    bool editing;                 // the edit flag before the command
    // The codes are text because they are written to a file beside the tool. Rows that name no
    // code for a tool expect its result to be 0.
    std::map<std::string, std::string> exitCodes; // tool -> exit code of its stand-in
    std::string status;
    std::string id;
    // Empty also means that the reply must carry no detail part.
    std::string code;
    // "*" accepts any text that is not empty.
    std::string message;
    std::vector<std::pair<std::string, std::string>> records;
    std::vector<std::string> controlCalls;
    ToolCalls toolCalls;          // tools that ran, with their arguments; the others did not run
    std::vector<std::string> logged; // parts of the log
    std::vector<std::string> notLogged;
};

// The control pointer, the restart wait and the loaded settings are process-wide, so what SetUp
// and the rows put in place has to be taken back in TearDown, or it would reach the tests that run
// afterwards.
class LoggerLifecycleCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InstallBoxStandIns());
        // Checked here so that a missing script stops the test at once with its path, instead of
        // showing up later as a wrong result in some row.
        for (const std::string& script : {kReset, kUpdate, kSetDate})
            ASSERT_TRUE(FileExistsBelowRoot(script)) << "install_standins did not place " << script;
        // The watchdog signal is recorded like the scripts' calls.
        ASSERT_TRUE(InstallStandIn("record_call", BoxRoot() + kKillall));
        // With a wait of 0 the restart rows do not spend time waiting.
        RestartRequestCommand::SetWaitMsForTest(0);
        ReceiveRequestCommand::SetLoggerControl(&control_);
    }

    void TearDown() override
    {
        // The pointer leads to a member of this fixture and would dangle once the fixture is
        // destroyed.
        ReceiveRequestCommand::SetLoggerControl(nullptr);
        RestartRequestCommand::SetWaitMsForTest(-1);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    // The path is appended without a separator, so it has to begin with a slash, as in
    // "/usr/local/bmrntp/set_date.sh".
    static bool FileExistsBelowRoot(const std::string& path)
    {
        return FileUtil::Exists(BoxRoot() + path);
    }

    // Removes the recordings and exit codes of the row before; otherwise a tool that ran in one
    // row would count as run in the next. The assertion leaves only this function, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    static void ResetTools(const std::map<std::string, std::string>& exitCodes)
    {
        for (const std::string& tool : {kKillall, kReset, kUpdate, kSetDate}) {
            RemoveFile(BoxRoot() + tool + ".args");
            RemoveFile(BoxRoot() + tool + ".status");
        }
        // Written after the removal above, which would delete them again. A "1" stored for
        // kKillall comes back in the restart log line as 256.
        for (const auto& code : exitCodes)
            ASSERT_TRUE(WriteTextFile(BoxRoot() + code.first + ".status", code.second));
    }

    // A tool counts as run when its .args file exists, even if it got no arguments. It then has an
    // entry with an empty list, which is how the network reset row, with an empty list for kReset,
    // differs from a row where no tool may run.
    static ToolCalls RecordedToolCalls()
    {
        ToolCalls calls;
        for (const std::string& tool : {kKillall, kReset, kUpdate, kSetDate}) {
            if (FileExistsBelowRoot(tool + ".args"))
                calls[tool] = RecordedArgs(BoxRoot() + tool);
        }
        return calls;
    }

    RecordingLoggerControl control_;
};

// Nothing is escaped, so both parts have to be well-formed XML already.
std::string Settings(const std::string& attributes, const std::string& body)
{
    return "<logger" + attributes + ">" + body + "</logger>";
}

TEST_F(LoggerLifecycleCommandsTest, EachCommandCaseGivesItsReplyToolCallsAndEffect)
{
    // JST-9 is nine hours ahead of UTC, so the request's 2024-01-31 23:59:59 reaches the script as
    // 2024-02-01 08:59:59, with day and month rolled over.
    ScopedTimeZone zone("JST-9");
    const Args watchdog = {"-SIGUSR1", "watchdogd"};
    // The first three rows each lack one condition for cloud state 4. A RestartPcs parameter is
    // two digits of channel and two of address: "3115" gives channel 31, address 15, while three
    // digits, a letter or a blank are refused before any tool runs. Tool results are wait
    // statuses, so exit code 2 is reported as 512. Month 13 has the required 14 digits but is no
    // date; that reply comes from the executor and therefore has id 0 instead of 62.
    const std::vector<LifecycleCase> cases = {
        {"cloud state 1: no channel address, even with cooperation and ids", RequestText("11", "GetLoggerStateForLogger"),
         Settings(kIds, kCooperation), false, {}, "SUCCESS", "11", "", "", {{"1", "1"}}, {}, {}, {}, {}},
        {"cloud state 2: cooperation off", RequestText("12", "GetLoggerStateForLogger"), Settings(kIds, kAddress),
         false, {}, "SUCCESS", "12", "", "", {{"1", "2"}}, {}, {}, {}, {}},
        {"cloud state 3: no plant id", RequestText("13", "GetLoggerStateForLogger"),
         Settings(" loggerId=\"LG1\"", kCooperation + kAddress), false, {}, "SUCCESS", "13", "", "", {{"1", "3"}}, {},
         {}, {}, {}},
        {"cloud state 4", RequestText("14", "GetLoggerStateForLogger"), Settings(kIds, kCooperation + kAddress), false,
         {}, "SUCCESS", "14", "", "", {{"1", "4"}}, {}, {}, {}, {}},
        {"not editing", RequestText("20", "GetEditStateForLogger"), "", false, {}, "SUCCESS", "20", "", "",
         {{"1", "0"}}, {}, {}, {}, {}},
        {"editing", RequestText("21", "GetEditStateForLogger"), "", true, {}, "SUCCESS", "21", "", "", {{"1", "1"}},
         {}, {}, {}, {}},
        {"logging start, also while editing", RequestText("30", "LoggingStartForLogger"), "", true, {}, "SUCCESS",
         "30", "", "", {}, {"StartLogging"}, {}, {}, {}},
        {"logging stop", RequestText("31", "LoggingStopForLogger"), "", false, {}, "SUCCESS", "31", "", "", {},
         {"StopLogging"}, {}, {}, {}},
        // In this order: a failed watchdog request leaves no reboot under
        // way, a sent one does, and the next request then does nothing.
        {"restart whose signal fails still answers success", RequestText("41", "Restart"), "", false,
         {{kKillall, "1"}}, "SUCCESS", "41", "", "", {}, {"Reboot"}, {{kKillall, watchdog}},
         {"RestartRequestCommand Command result [256]"}, {}},
        {"restart: reboot, then the watchdog once more", RequestText("40", "Restart"), "", false, {}, "SUCCESS", "40",
         "", "", {}, {"Reboot"}, {{kKillall, watchdog}}, {"RestartRequestCommand Command result [0]"}, {}},
        {"restart while a reboot is under way answers at once", RequestText("42", "Restart"), "", false, {},
         "SUCCESS", "42", "", "", {}, {}, {}, {"RestartRequestCommand Reboot already under way."},
         {"Command result"}},
        {"restart PCS 0102", RequestText("50", "RestartPcs", Param("1", "0102")), "", false, {}, "SUCCESS", "50", "",
         "", {}, {}, {{kKillall, watchdog}},
         {"LoggingManager RestartPcs channel[1] address[2]", "RestartPcsRequestCommand Command result [0]"}, {}},
        {"restart PCS 3115", RequestText("51", "RestartPcs", Param("1", "3115")), "", false, {}, "SUCCESS", "51", "",
         "", {}, {}, {{kKillall, watchdog}}, {"LoggingManager RestartPcs channel[31] address[15]"}, {}},
        // A wrong parameter was only logged, and the whole box rebooted.
        {"restart PCS 102 is refused", RequestText("52", "RestartPcs", Param("1", "102")), "", false, {}, "FAILURE",
         "52", "400", "Parameter error. [102]", {}, {}, {}, {"RestartPcsRequestCommand Parameter error. [102]"},
         {"LoggingManager RestartPcs"}},
        {"restart PCS 12a4 is refused", RequestText("53", "RestartPcs", Param("1", "12a4")), "", false, {}, "FAILURE",
         "53", "400", "Parameter error. [12a4]", {}, {}, {}, {}, {"LoggingManager RestartPcs"}},
        {"restart PCS without parameter is refused", RequestText("54", "RestartPcs"), "", false, {}, "FAILURE", "54",
         "400", "Parameter error. []", {}, {}, {}, {}, {"LoggingManager RestartPcs"}},
        {"restart PCS \" 102\" is refused", RequestText("55", "RestartPcs", Param("1", " 102")), "", false, {},
         "FAILURE", "55", "400", "Parameter error. [ 102]", {}, {}, {}, {}, {"LoggingManager RestartPcs"}},
        {"set date: the local time as one argument", RequestText("60", "SetDateForLogger", Param("1", "20240131235959")),
         "", false, {}, "SUCCESS", "60", "", "", {}, {}, {{kSetDate, {"2024-02-01 08:59:59"}}},
         {"SetDateRequestCommand [0][/bin/bash /usr/local/bmrntp/set_date.sh '2024-02-01 08:59:59']"}, {}},
        {"set date 2024-01-31", RequestText("61", "SetDateForLogger", Param("1", "2024-01-31")), "", false, {},
         "FAILURE", "61", "400", "Fromat error. date string [2024-01-31]", {}, {}, {}, {}, {"[WARN]"}},
        {"set date month 13: answered by the executor", RequestText("62", "SetDateForLogger", Param("1", "20241331235959")),
         "", false, {}, "FAILURE", "0", "400", "*", {}, {}, {}, {"ReceiveRequestCommandExecutor Exception ["}, {}},
        {"set date script failing", RequestText("63", "SetDateForLogger", Param("1", "20240131235959")), "", false,
         {{kSetDate, "1"}}, "FAILURE", "63", "500", "Date change processing failure [256]", {}, {},
         {{kSetDate, {"2024-02-01 08:59:59"}}}, {"SetDateRequestCommand [256]["}, {}},
        {"set date empty", RequestText("64", "SetDateForLogger"), "", false, {}, "FAILURE", "64", "400",
         "Fromat error. date string is empty.", {}, {}, {}, {"[WARN] SetDateRequestCommand Fromat error. date string is empty."},
         {}},
        // The 14 digits inside a longer text were rewritten in place and parsed.
        {"set date with text around the digits", RequestText("65", "SetDateForLogger", Param("1", "x20240131235959")),
         "", false, {}, "FAILURE", "65", "400", "Fromat error. date string [x20240131235959]", {}, {}, {}, {}, {}},
        {"set date with a new line after the digits", RequestText("66", "SetDateForLogger", Param("1", "20240131235959\n")),
         "", false, {}, "FAILURE", "66", "400", "Fromat error. date string [20240131235959\n]", {}, {}, {}, {}, {}},
        {"set date with a quote cannot reach a shell",
         RequestText("67", "SetDateForLogger", Param("1", "2024013123595'")), "", false, {}, "FAILURE", "67", "400",
         "Fromat error. date string [2024013123595']", {}, {}, {}, {}, {}},
        {"network reset", RequestText("70", "NetworkReset"), "", false, {}, "SUCCESS", "70", "", "", {}, {},
         {{kReset, {}}}, {"NetworkResetRequestCommand initial_reset.sh result [0]"}, {}},
        {"network reset exit 1", RequestText("71", "NetworkReset"), "", false, {{kReset, "1"}}, "FAILURE", "71", "500",
         "execute command error. [256]", {}, {}, {{kReset, {}}},
         {"NetworkResetRequestCommand initial_reset.sh result [256]"}, {}},
        {"package update", RequestText("80", "UpdateApkForLogger"), "", false, {}, "SUCCESS", "80", "", "", {}, {},
         {{kUpdate, {}}}, {"UpdateApkRequestCommand package_newest result [0]"}, {}},
        {"package update exit 1", RequestText("81", "UpdateApkForLogger"), "", false, {{kUpdate, "1"}}, "FAILURE",
         "81", "500", "execute command error. [256]", {}, {}, {{kUpdate, {}}},
         {"UpdateApkRequestCommand package_newest result [256]"}, {}},
        {"package update exit 2", RequestText("82", "UpdateApkForLogger"), "", false, {{kUpdate, "2"}}, "FAILURE",
         "82", "500", "execute command error. [512]", {}, {}, {{kUpdate, {}}}, {}, {}},
        {"update logger gives no reply document", RequestText("90", "UpdateLogger"), "", false, {}, "FAILURE", "90",
         "", "", {}, {}, {}, {}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const LifecycleCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "] " + c.request);
        ASSERT_NO_FATAL_FAILURE(ResetTools(c.exitCodes));
        control_.Clear();
        // Set for each row, since the control is shared and an earlier row may have left it
        // editing.
        control_.SetEditing(c.editing);
        // The default is the complete set that gives cloud state 4, so rows about other commands
        // need not spell it out.
        const std::string settings = c.settings.empty() ? Settings(kIds, kCooperation + kAddress) : c.settings;
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseText(settings)));

        // Capturing starts after the preparation, so only messages of the request itself are
        // compared.
        LogCapture log;
        const ReplyFields reply = ParseReply(ExecuteText(c.request));
        const std::string logged = log.Text();

        // Without a parsed reply the fields below mean nothing, so the test ends here and later
        // rows do not run.
        ASSERT_TRUE(reply.parsed);
        EXPECT_EQ(c.status, reply.status) << Describe(reply);
        EXPECT_EQ(c.id, reply.id) << Describe(reply);
        EXPECT_EQ(c.code, reply.code) << Describe(reply);
        EXPECT_EQ(!c.code.empty(), reply.hasDetail) << Describe(reply);
        if (c.message == "*")
            EXPECT_FALSE(reply.message.empty()) << Describe(reply);
        else
            EXPECT_EQ(c.message, reply.message) << Describe(reply);
        EXPECT_EQ(c.records, reply.records) << Describe(reply);
        EXPECT_EQ(c.controlCalls, control_.Calls());
        // None of these commands may change the edit flag, whatever it was before.
        EXPECT_EQ(c.editing, control_.IsEditing());
        // Comparing the whole map also catches a tool that ran without being expected.
        EXPECT_EQ(c.toolCalls, RecordedToolCalls());
        for (const std::string& part : c.logged)
            EXPECT_NE(std::string::npos, logged.find(part)) << "missing [" << part << "] in\n" << logged;
        for (const std::string& part : c.notLogged)
            EXPECT_EQ(std::string::npos, logged.find(part)) << "unexpected [" << part << "] in\n" << logged;
    }
}

// One instant is sent under three zones. The sign in such zone names is reversed: EST5 lies five
// hours behind UTC, so 23:59:59 becomes 18:59:59 on the same day.
TEST_F(LoggerLifecycleCommandsTest, SetDateGivesTheLocalTimeOfTheZoneInForce)
{
    const struct
    {
        const char* zone;
        const char* local;
    } rows[] = {{"UTC0", "2024-01-31 23:59:59"}, {"JST-9", "2024-02-01 08:59:59"}, {"EST5", "2024-01-31 18:59:59"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        ScopedTimeZone zone(row.zone);
        // Removes the arguments recorded for the previous zone, so that a script that did not run
        // cannot be judged by them.
        ASSERT_NO_FATAL_FAILURE(ResetTools({}));
        const ReplyFields reply = ParseReply(ExecuteText(RequestText("1", "SetDateForLogger", Param("1", "20240131235959"))));
        EXPECT_EQ("SUCCESS", reply.status) << Describe(reply);
        EXPECT_EQ(Args{row.local}, RecordedArgs(BoxRoot() + kSetDate));
    }
}

// A normal exit puts the code in the high byte, so exit 3 gives 3 * 256 = 768. A script ended by a
// signal gives the bare signal number, 15 for TERM.
TEST(BoxToolRunner, ResultsAreWaitStatuses)
{
    TempDir dir;
    const struct
    {
        const char* body; // null: no script at that path
        int status;
    } rows[] = {
        {"exit 0\n", 0},
        {"exit 1\n", 256},
        {"exit 3\n", 768},
        {"kill -TERM $$\n", 15},
        {nullptr, 127 << 8}, // bash cannot open the script
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const std::string relative = "/tool" + std::to_string(i) + ".sh";
        // The row without a body writes nothing, so its path really does not exist.
        if (rows[i].body != nullptr) {
            ASSERT_TRUE(WriteScript(BoxRoot() + relative, rows[i].body));
        }
        EXPECT_EQ(rows[i].status, BoxToolRunner::RunScript(relative, {}));
        RemoveFile(BoxRoot() + relative);
    }
    // Run fails to start a missing tool and gives -1. RunScript above gives 127 << 8 instead,
    // because there bash does start and then finds no script.
    EXPECT_EQ(-1, BoxToolRunner::Run("/no/such/tool", {}));
    EXPECT_EQ(-1, BoxToolRunner::ToWaitStatus(-1));
    EXPECT_EQ(256 * 255, BoxToolRunner::ToWaitStatus(255));
    // An input of 256 plus a signal number stands for an end by that signal, so 265 becomes 9,
    // while 255 above is still an exit code.
    EXPECT_EQ(9, BoxToolRunner::ToWaitStatus(256 + 9));
}

} // namespace
} // namespace test
} // namespace tarn

/*
 * Sends whole request texts through the executor and checks the reply and the Warn line for each
 * way a request can end: unreadable text, unknown name, exception in the command, or success.
 * Probe commands, supplied through an installed factory, report the parameters they receive, throw
 * on demand or count how many of them are inside at once. The later tests check which commands
 * share a lock and that reads continue beside a state change. The control and the factory are
 * process-wide hooks; scoped objects hold them for one test, except where a test needs the control
 * to be null.
 */
#include "command/receive_request_command_executor.h"

#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/command_test_support.h"
#include "common/constants.h"
#include "support/test_support.h"

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace tarn {
namespace test {
namespace {

// Answers parameters 1 to 3 as records, or fails the way its name says.
class ProbeCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    // Nothing is caught here, so each exception reaches the executor, which has to turn it into a
    // reply. The four kinds need different handling there, as the log prefixes and messages in the
    // table show.
    SendReplyCommandPtr Execute() override
    {
        if (GetName() == "ProbeThrowStd")
            throw std::runtime_error("probe failed");
        if (GetName() == "ProbeThrowPoco")
            throw Poco::IOException("probe io");
        // XMLException derives from Poco::Exception, so the executor has to tell it apart before
        // the general case to log it as "XMLException [".
        if (GetName() == "ProbeThrowXml")
            throw Poco::XML::XMLException("probe xml");
        // An int carries no text, which is why the reply can say no more than "unknown exception".
        if (GetName() == "ProbeThrowInt")
            throw 7;
        const CommandParameters parameters = GetParameters();
        auto data = std::make_shared<ResponseDataElement>();
        // Asks for all three numbers whether they were sent or not. With only 1 and 2 in the
        // request, record 3 is still present and empty, so the table also shows what a missing
        // parameter yields.
        for (int x = 1; x <= 3; ++x)
            data->AddChild(std::make_shared<RecordDataElement>(parameters.Get(x), x));
        return CreateSuccessReply(data);
    }
};

ReceiveRequestCommandPtr ProbeFactory(const std::string& id, const std::string& name, const Poco::XML::Node* data)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("Probe", 0) == 0)
        return std::make_shared<ProbeCommand>(id, name, data);
    // Null leaves the name to the executor's own commands. That is how GetEditStateForLogger and
    // UpdateLogger still give their real answers while this factory is installed.
    return nullptr;
}

// A row holds the request text and the complete reply expected for it, including parts that must
// be empty.
struct ExecutorCase
{
    const char* what;
    std::string request;
    std::string status;
    // "0" when the failure comes from the executor before or instead of a command's reply; empty
    // when the request itself has no id.
    std::string id;
    // The parts of the reply in their order, separated by blanks, so an additional or missing part
    // is noticed.
    std::string layout;
    std::string code;
    std::string message; // "*": any non-empty text
    std::vector<std::pair<std::string, std::string>> records;
    const char* warn; // start of the Warn line, or null for none
};

TEST(ReceiveRequestCommandExecutor, EveryRequestGetsTheReplyOfItsCase)
{
    // GetEditStateForLogger asks the control. Without one it would answer FAILURE with code 500,
    // as the last test shows.
    RecordingLoggerControl control;
    ScopedLoggerControl installed(&control);
    ScopedCommandFactory probes(ProbeFactory);
    // Expected for both DOCTYPE rows: an entity defined in the text and one that names a file get
    // the same refusal.
    const std::string kDoctype = "document type declarations are not accepted";
    // Names must match exactly, so a blank, a new line or lower case ends in "command not found.",
    // with the request's own id 4. Text that cannot be parsed, a command that is not directly
    // under the root and an exception all lose the id and answer with 0. Parameters are found by
    // their number and not by their element name; of two with number 1 the later wins, and " 1" is
    // not taken as 1. Only the rows that end in an exception expect a Warn line.
    const std::vector<ExecutorCase> cases = {
        {"not XML", "this is not xml", "FAILURE", "0", "status detail", "400", "*", {}, "XMLException ["},
        {"unclosed element", "<commandRequest id=\"4\"><command>Restart</command>", "FAILURE", "0",
         "status detail", "400", "*", {}, "XMLException ["},
        {"no command", "<commandRequest id=\"4\"><requestData/></commandRequest>", "FAILURE", "0", "status detail",
         "400", "", {}, nullptr},
        {"another root", "<commandReq id=\"4\"><command>GetEditStateForLogger</command></commandReq>", "FAILURE",
         "0", "status detail", "400", "", {}, nullptr},
        {"command not under the root", "<commandRequest id=\"4\"><x><command>Restart</command></x></commandRequest>",
         "FAILURE", "0", "status detail", "400", "", {}, nullptr},
        {"DOCTYPE with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE commandRequest [<!ENTITY e \"GetEditStateForLogger\">]>"
         "<commandRequest id=\"4\"><command>&e;</command></commandRequest>",
         "FAILURE", "0", "status detail", "400", kDoctype, {}, "XMLException ["},
        {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", "FAILURE", "0",
         "status detail", "400", kDoctype, {}, "XMLException ["},
        {"unknown name", RequestText("4", "NoSuchCommand"), "FAILURE", "4", "status detail", "400",
         "command not found.", {}, nullptr},
        {"trailing blank", RequestText("4", "GetEditStateForLogger "), "FAILURE", "4", "status detail", "400",
         "command not found.", {}, nullptr},
        {"trailing new line", RequestText("4", "GetEditStateForLogger\n"), "FAILURE", "4", "status detail", "400",
         "command not found.", {}, nullptr},
        {"lower case", RequestText("4", "restart"), "FAILURE", "4", "status detail", "400", "command not found.", {},
         nullptr},
        {"empty name", RequestText("4", ""), "FAILURE", "4", "status detail", "400", "command not found.", {},
         nullptr},
        {"no id", RequestText(nullptr, "GetEditStateForLogger"), "SUCCESS", "", "status responseData", "", "",
         {{"1", "0"}}, nullptr},
        {"no id, unknown name", RequestText(nullptr, "Nope"), "FAILURE", "", "status detail", "400",
         "command not found.", {}, nullptr},
        {"no reply document", RequestText("9", "UpdateLogger"), "FAILURE", "9", "status", "", "", {}, nullptr},
        {"parameters 1 and 2", RequestText("5", "ProbeParameters", Param("1", "a") + Param("2", "b")), "SUCCESS",
         "5", "status responseData", "", "", {{"1", "a"}, {"2", "b"}, {"3", ""}}, nullptr},
        {"two x 1: the later counts", RequestText("5", "ProbeParameters", Param("1", "first") + Param("1", "second")),
         "SUCCESS", "5", "status responseData", "", "", {{"1", "second"}, {"2", ""}, {"3", ""}}, nullptr},
        {"x with a blank before the digit", RequestText("5", "ProbeParameters", Param(" 1", "a")), "SUCCESS", "5",
         "status responseData", "", "", {{"1", ""}, {"2", ""}, {"3", ""}}, nullptr},
        {"parameters under different element names",
         RequestText("5", "ProbeParameters", Param("2", "b", "value") + Param("1", "a", "q")), "SUCCESS", "5",
         "status responseData", "", "", {{"1", "a"}, {"2", "b"}, {"3", ""}}, nullptr},
        {"no requestData", RequestText("5", "ProbeParameters"), "SUCCESS", "5", "status responseData", "", "",
         {{"1", ""}, {"2", ""}, {"3", ""}}, nullptr},
        {"parameter text kept as written", RequestText("5", "ProbeParameters", Param("1", " a &amp; b ")), "SUCCESS",
         "5", "status responseData", "", "", {{"1", " a & b "}, {"2", ""}, {"3", ""}}, nullptr},
        {"library error in a command", RequestText("5", "ProbeThrowPoco"), "FAILURE", "0", "status detail", "400",
         "I/O error: probe io", {}, "Exception ["},
        {"XML error in a command", RequestText("5", "ProbeThrowXml"), "FAILURE", "0", "status detail", "400",
         "XML Exception: probe xml", {}, "XMLException ["},
        // Only the libraries' exceptions were caught: any other left Execute.
        {"standard exception in a command", RequestText("5", "ProbeThrowStd"), "FAILURE", "0", "status detail",
         "400", "probe failed", {}, "Exception ["},
        {"anything thrown in a command", RequestText("5", "ProbeThrowInt"), "FAILURE", "0", "status detail", "400",
         "unknown exception", {}, "Exception ["},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ExecutorCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "] " + c.request);
        // A new capture for each row, so the check for a second Warn line sees this request alone.
        LogCapture log;
        const std::string text = ExecuteText(c.request);
        const std::string logged = log.Text();
        const ReplyFields reply = ParseReply(text);
        // Prints the raw reply, as there are no fields to describe when parsing failed.
        ASSERT_TRUE(reply.parsed) << text;
        EXPECT_EQ(c.status, reply.status) << Describe(reply);
        EXPECT_EQ(c.id, reply.id) << Describe(reply);
        EXPECT_EQ(c.layout, reply.layout) << Describe(reply);
        EXPECT_EQ(c.code, reply.code) << Describe(reply);
        if (c.message == "*")
            EXPECT_FALSE(reply.message.empty()) << Describe(reply);
        else
            EXPECT_EQ(c.message, reply.message) << Describe(reply);
        EXPECT_EQ(c.records, reply.records) << Describe(reply);
        const std::string warnLine = std::string("[WARN] ReceiveRequestCommandExecutor ") + (c.warn ? c.warn : "");
        if (c.warn != nullptr) {
            // The position is kept because the next two searches start from it: first for the
            // reply's message with its closing bracket, then for a repeated Warn line behind it.
            const size_t at = logged.find(warnLine);
            ASSERT_NE(std::string::npos, at) << logged;
            // The Warn line carries the same text as the reply.
            EXPECT_NE(std::string::npos, logged.find(reply.message + "]", at)) << logged;
            EXPECT_EQ(std::string::npos, logged.find(warnLine, at + 1)) << "logged twice: " << logged;
        } else {
            // Searches for the bare level, so a warning from any source fails a row that expects
            // none.
            EXPECT_EQ(std::string::npos, logged.find("[WARN]")) << logged;
        }
    }
}

// The three predicates are compared with the row's letter one by one, so a name has to be in its
// own lane and in no other; '-' requires all three to be false. A command whose locking changes
// needs its letter changed here.
TEST(ReceiveRequestCommandExecutor, EveryTableNameAndItsLocking)
{
    ReceiveRequestCommandExecutor executor;
    // 'A' under the command lock, 'L' in the lifecycle lane, 'T' a transfer,
    // '-' beside every other (the reads, and the reboot).
    const struct
    {
        const std::string& name;
        char lane;
    } rows[] = {
        {kCommandRestart, '-'},
        {kCommandRestartPcs, 'L'},
        {kCommandSendConfig, '-'},
        {kCommandGetMeasurementData, '-'},
        {kCommandGetLatestMeasurementData, '-'},
        {kCommandSendDeviceCommand, 'A'},
        {kCommandUpdateLogger, 'L'},
        {kCommandSaveFile, 'T'},
        {kCommandUploadFile, 'T'},
        {kCommandUploadNormalLog, 'T'},
        {kCommandNetworkReset, 'L'},
        {kCommandLoggingStartForLogger, 'L'},
        {kCommandLoggingStopForLogger, 'L'},
        {kCommandUpdateApkForLogger, 'L'},
        {kCommandSettingEditStartForLogger, 'A'},
        {kCommandSettingEditEndForLogger, 'A'},
        {kCommandDeviceComConfirmForLogger, 'A'},
        {kCommandSetDateForLogger, 'L'},
        {kCommandSendConfigReadForLogger, '-'},
        {kCommandDeviceChangeForLogger, 'A'},
        {kCommandAddDeviceForLogger, 'A'},
        {kCommandUpdateDeviceForLogger, 'A'},
        {kCommandRestoreConfigForLogger, 'A'},
        {kCommandGetLoggerStateForLogger, '-'},
        {kCommandGetEditStateForLogger, '-'},
        {kCommandGetDeviceSerialForLogger, 'A'},
        {kCommandGetDeviceConnectionInfoForLogger, 'A'},
        {kCommandGetDeviceConfigListForLogger, '-'},
        {kCommandGetDeviceConfigForLogger, '-'},
        {kCommandDeleteDeviceConfigForLogger, 'A'},
        {kCommandGetDeviceCommunicationState, '-'},
        {kCommandWriteToEchonetDevice, 'A'},
        {kCommandReadFromEchonetDevice, 'A'},
        {kCommandResetStorageBattery, 'A'},
    };
    // A row added or dropped by mistake changes the count and fails here.
    EXPECT_EQ(34u, sizeof(rows) / sizeof(rows[0]));
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " [" + rows[i].name + "]");
        EXPECT_EQ(rows[i].lane == 'A', ReceiveRequestCommandExecutor::RunsAlone(rows[i].name));
        EXPECT_EQ(rows[i].lane == 'T', ReceiveRequestCommandExecutor::IsTransfer(rows[i].name));
        EXPECT_EQ(rows[i].lane == 'L', ReceiveRequestCommandExecutor::IsLifecycle(rows[i].name));
        EXPECT_NE(nullptr, executor.CreateCommand("3", rows[i].name, nullptr));
    }
    // A name with a trailing blank and an empty name match no entry and do not take the command
    // lock.
    EXPECT_FALSE(ReceiveRequestCommandExecutor::RunsAlone("Restart "));
    EXPECT_FALSE(ReceiveRequestCommandExecutor::RunsAlone(""));
    // An unknown name does not give null. It gives a command whose Execute answers "command not
    // found." and keeps the id, here 3.
    ReceiveRequestCommandPtr unknown = executor.CreateCommand("3", "restart", nullptr);
    ASSERT_NE(nullptr, unknown);
    const ReplyFields reply = ParseReply(unknown->Execute()->ToString());
    EXPECT_EQ("3", reply.id);
    EXPECT_EQ("command not found.", reply.message);
}

// Counts the probes inside, separately for the commands that run alone.
struct OverlapRecorder
{
    // Commands of the lone kind that are inside Execute at this moment.
    std::atomic<int> alone{0};
    // The highest value that alone has reached; 2 would mean that two of them overlapped.
    std::atomic<int> maxAlone{0};
    std::atomic<int> overlapWithAlone{0};
    // Completed probes of both kinds, compared at the end with the number of requests sent.
    std::atomic<int> runs{0};
};

// Runs under the real command names but only counts. The executor chooses its lock by name, so the
// real locking is tested without the effects of the real commands.
class OverlapProbe : public ReceiveRequestCommand
{
public:
    OverlapProbe(const std::string& id, const std::string& name, const Poco::XML::Node* data, OverlapRecorder& rec)
        : ReceiveRequestCommand(id, name, data), recorder_(rec)
    {
    }

    SendReplyCommandPtr Execute() override
    {
        const bool alone = ReceiveRequestCommandExecutor::RunsAlone(GetName());
        if (alone) {
            // The increment returns this thread's own result, so of two probes inside together one
            // is certain to get 2. Reading the counter in a separate step could miss that.
            const int inside = ++recorder_.alone;
            int seen = recorder_.maxAlone.load();
            // Raises the maximum without a lock. A failed exchange reloads seen with the current
            // value, so the loop ends as soon as another thread has stored an equal or higher
            // number; a spurious failure costs one more turn.
            while (inside > seen && !recorder_.maxAlone.compare_exchange_weak(seen, inside)) {
            }
        } else if (recorder_.alone.load() > 0) {
            ++recorder_.overlapWithAlone;
        }
        // Widens the window in which another command could enter: off the
        // processor once, where a loop of yields could wait a time slice each
        // on a busy machine.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Leaves only after the sleep, so the whole wait counts as time inside.
        if (alone)
            --recorder_.alone;
        ++recorder_.runs;
        return CreateSuccessReply();
    }

private:
    // Held by reference, so the recorder has to outlive all probes. In the test it is declared
    // before the factory and the threads are joined before it goes.
    OverlapRecorder& recorder_;
};

TEST(ReceiveRequestCommandExecutor, StateChangingCommandsFromEightThreadsNeverOverlap)
{
    OverlapRecorder recorder;
    ScopedCommandFactory probes([&recorder](const std::string& id, const std::string& name,
                                            const Poco::XML::Node* data) -> ReceiveRequestCommandPtr {
        // The lambda takes every name, unlike ProbeFactory, so no real command runs in this test.
        // Its return type is written out because the shared_ptr to OverlapProbe has to be
        // converted to the base pointer.
        return std::make_shared<OverlapProbe>(id, name, data, recorder);
    });
    // Three of the names run alone, the device confirmation and the start and end of setting edit;
    // the other five do not. The two kinds are mixed so that threads keep moving between them.
    const std::vector<std::string> names = {kCommandRestart,         kCommandSendConfig,
                                            kCommandDeviceComConfirmForLogger, kCommandGetEditStateForLogger,
                                            kCommandSettingEditStartForLogger, kCommandGetLatestMeasurementData,
                                            kCommandSettingEditEndForLogger, kCommandGetLoggerStateForLogger};
    constexpr int kThreads = 8;
    constexpr int kRequestsEach = 40;
    // The threads only count their failures; the assertion follows on the main thread after the
    // join.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run. The other captures are
        // references and stay valid, since all threads are joined before the function ends.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRequestsEach; ++r) {
                // Each thread starts one name further on, so in the same round the eight threads
                // ask for eight different names. With 40 requests each goes through the list five
                // times.
                const std::string& name = names[(t + r) % names.size()];
                if (ParseReply(ExecuteText(RequestText("1", name))).status != "SUCCESS")
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kThreads * kRequestsEach, recorder.runs.load());
    // Exactly 1: a higher value means an overlap, and 0 would mean that no lone command ran and
    // the test proved nothing.
    EXPECT_EQ(1, recorder.maxAlone.load());
}

// Holds LoggingStartForLogger inside its call to the control until GetEditStateForLogger has
// reached the control too. If the read had to wait for the start command to finish, the two could
// never meet.
TEST(ReceiveRequestCommandExecutor, ReadOnlyCommandsRunWhileAStateChangingOneRuns)
{
    RecordingLoggerControl control;
    ScopedLoggerControl installed(&control);
    std::mutex mutex;
    std::condition_variable changed;
    bool startInside = false;
    bool readInside = false;
    bool readSeenWhileStartInside = false;
    // Runs on the start thread, inside the command. The wait gives up the mutex, which lets the
    // read's callback below take it and set its flag.
    control.onStartLogging = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        startInside = true;
        changed.notify_all();
        // Bounded, so a read that has to wait for the lock ends the test
        // with a failure instead of hanging it.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return readInside; });
        // After a timeout readInside is still false, and that value is kept for the check at the
        // end. A read that arrives later cannot change it.
        readSeenWhileStartInside = readInside;
        startInside = false;
    };
    control.onIsEditing = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        readInside = true;
        changed.notify_all();
    };

    std::thread start([] { ExecuteText(RequestText("1", kCommandLoggingStartForLogger)); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Sends the read only once the start command is known to be inside. The condition is
        // tested before waiting, so a notification that came earlier is not lost.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return startInside; }));
    }
    const ReplyFields read = ParseReply(ExecuteText(RequestText("2", kCommandGetEditStateForLogger)));
    // Joined before the results are checked, because readSeenWhileStartInside is written by that
    // thread and read below without the mutex.
    start.join();
    EXPECT_EQ("SUCCESS", read.status) << Describe(read);
    EXPECT_TRUE(readSeenWhileStartInside);
    EXPECT_EQ(std::vector<std::string>{"StartLogging"}, control.Calls());
}

// These commands notice the missing control themselves: the reply keeps id 6 and has code 500 with
// an Error line, where an exception caught by the executor would give id 0, code 400 and a Warn
// line.
TEST(ReceiveRequestCommandExecutor, CommandsWithoutTheApplicationObjectAnswerFailure)
{
    // Set explicitly, so the result does not depend on which test ran before.
    ReceiveRequestCommand::SetLoggerControl(nullptr);
    for (const std::string& name : {kCommandLoggingStartForLogger, kCommandLoggingStopForLogger,
                                    kCommandGetEditStateForLogger, kCommandRestart}) {
        SCOPED_TRACE(name);
        LogCapture log;
        const ReplyFields reply = ParseReply(ExecuteText(RequestText("6", name)));
        EXPECT_EQ("FAILURE", reply.status);
        EXPECT_EQ("6", reply.id);
        EXPECT_EQ("500", reply.code);
        EXPECT_TRUE(log.Contains("[ERROR]")) << log.Text();
    }
}

} // namespace
} // namespace test
} // namespace tarn

#include "app/logger_manager.h"

#include "acquisition/logging_manager.h"
#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"
#include "command/receive_request_command.h"
#include "command/receive_request_command_executor.h"
#include "common/box_fixture.h"
#include "common/process_runner.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace tarn {
namespace test {
namespace {

// A job that reports its run through the test's promise. It holds only a reference, so the promise
// must outlive the job, and it may run only once, as a second set_value throws.
class SignalingRequest : public Request
{
public:
    explicit SignalingRequest(std::promise<void>& done) : done_(done) {}
    void Execute() override { done_.set_value(); }

private:
    std::promise<void>& done_;
};

TEST(LoggerManager, PostCooperationScriptRunsUpToThreeTimesAsOneProgram)
{
    // Each run appends one line to "runs" beside the script.
    const std::string count = "echo run >> \"$(dirname \"$0\")/runs\"\n";
    // A run that fails is repeated until one succeeds or three have been made. In fails_once.sh
    // the first run counts 1 line, which is below 2, and exits with 7; the second counts 2 and
    // succeeds, so 2 runs are expected.
    const struct {
        const char* name;
        std::string body; // empty: no script at that path
        int expectedRuns;
    } cases[] = {
        {"always_fails.sh", count + "exit 1\n", 3},
        {"fails_once.sh", count + "[ \"$(wc -l < \"$(dirname \"$0\")/runs\")\" -ge 2 ] || exit 7\n", 2},
        {"succeeds.sh", count + "exit 0\n", 1},
        {"missing.sh", "", 0},
        // The path is one program name; no shell ever reads it.
        {"post; touch injected", count + "exit 0\n", 1},
    };

    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " [" + c.name + "]");
        // The scripts append to "runs", so each case needs a directory of its own to count from
        // zero.
        TempDir dir;
        std::string script = dir / c.name;
        if (!c.body.empty()) {
            ASSERT_TRUE(WriteScript(script, c.body));
        }
        ASSERT_TRUE(settings->SetValue(kLoggerSettingPostCloudCooperationScriptPath, script));

        LoggerManager::GetInstance()->RunPostCloudCooperationScript();

        std::string runs = ReadTextFile(dir / "runs");
        // Each run adds "run" and a newline, 4 bytes, so 12 bytes are 3 runs. A script that does
        // not exist leaves no file and counts as 0.
        EXPECT_EQ(static_cast<size_t>(c.expectedRuns), runs.size() / 4) << runs;
        // A shell would split the name at the semicolon and run "touch injected". The file is
        // looked for both beside the script and in the working directory, where touch would create
        // it.
        EXPECT_FALSE(FileExists(dir / "injected"));
        EXPECT_FALSE(FileExists("injected"));
    }
}

// SettingEditEnd and RestoreConfig run the script on a server worker: one
// that hangs held the orderly stop for good.
TEST(LoggerManager, TheOrderlyStopEndsAHangingPostCooperationScriptAndItsGroup)
{
    TempDir dir;
    const std::string script = dir / "hangs.sh";
    // Says its group once its child runs, then waits on that child.
    ASSERT_TRUE(WriteScript(script, "echo run >> \"$0.runs\"\nread -r _ _ _ _ group _ < /proc/$$/stat\n"
                                    "sleep 600 &\necho \"$group\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.group\"\nwait\n"));
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingPostCloudCooperationScriptPath, script));

    // The call blocks until the script ends, so it needs its own thread; std::launch::async
    // guarantees one.
    auto run = std::async(std::launch::async, [] { LoggerManager::GetInstance()->RunPostCloudCooperationScript(); });
    ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(script + ".group").empty(); }));
    const pid_t group = static_cast<pid_t>(std::stol(ReadTextFile(script + ".group")));
    // Without this check, the later one that the group is gone could pass for a group that never
    // ran.
    ASSERT_TRUE(GroupIsAlive(group));

    ProcessRunner::EndGroupedRuns();

    // The script would wait 600 seconds by itself, so returning within 30 shows that the stop
    // ended it.
    ASSERT_EQ(std::future_status::ready, run.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return !GroupIsAlive(group); }));
    // Ended by the stop, it is not tried again.
    EXPECT_EQ("run\n", ReadTextFile(script + ".runs"));
}

// Logging starts only with a channel list in the plant settings.
void UseEmptyChannelList()
{
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
        XmlNode::ParseText("<logger><channelList/></logger>")));
}

TEST(LoggerManager, RebootStopsLoggingAndAsksTheWatchdogDaemonToReboot)
{
    ASSERT_NO_FATAL_FAILURE(UseEmptyChannelList());
    ASSERT_TRUE(InstallStandIn("killall", BoxRoot() + LoggerManager::kRebootProgram));
    std::string marker = BoxRoot() + "/var/tmp/reboot_requested";
    // A marker left by an earlier run would pass for this reboot.
    RemoveFile(marker);
    LoggerManager* manager = LoggerManager::GetInstance();
    manager->StartLogging();
    ASSERT_TRUE(LoggingManager::GetInstance()->IsStarted());

    manager->Reboot();

    EXPECT_TRUE(manager->IsRebooting());
    EXPECT_FALSE(LoggingManager::GetInstance()->IsStarted());
    EXPECT_TRUE(FileExists(marker));
}

std::string CommandReply(const std::string& command)
{
    ReceiveRequestCommandExecutor executor;
    return executor.Execute("<commandRequest id=\"8\"><command>" + command + "</command></commandRequest>");
}

TEST(LoggerManager, CommandsReachItsLoggingAndEditFlag)
{
    ASSERT_NO_FATAL_FAILURE(UseEmptyChannelList());
    LoggerManager* manager = LoggerManager::GetInstance();
    // Commands act on the object registered here, so the checks below say something about this
    // manager only if it is the one.
    ASSERT_EQ(static_cast<LoggerControlInterface*>(manager), ReceiveRequestCommand::GetLoggerControl());

    manager->SetEditing(true);
    EXPECT_NE(std::string::npos, CommandReply("GetEditStateForLogger").find("<p x=\"1\">1</p>"));
    manager->SetEditing(false);
    EXPECT_NE(std::string::npos, CommandReply("GetEditStateForLogger").find("<p x=\"1\">0</p>"));

    EXPECT_NE(std::string::npos, CommandReply("LoggingStartForLogger").find("SUCCESS"));
    EXPECT_TRUE(LoggingManager::GetInstance()->IsStarted());
    EXPECT_NE(std::string::npos, CommandReply("LoggingStopForLogger").find("SUCCESS"));
    EXPECT_FALSE(LoggingManager::GetInstance()->IsStarted());
}

TEST(LoggerManager, EnqueuedJobsRunOnTheJobChannel)
{
    LoggerManager* manager = LoggerManager::GetInstance();
    // An empty job goes in first: the channel must get past it and still run the real job behind
    // it.
    manager->EnqueueJob(Request::Ptr());

    std::promise<void> done;
    manager->EnqueueJob(Request::Ptr(new SignalingRequest(done)));
    EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(std::chrono::seconds(30)));
}

} // namespace
} // namespace test
} // namespace tarn

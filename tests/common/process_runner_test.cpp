/*
 * Runs small shell scripts and installed tools through ProcessRunner and checks what the caller
 * gets back: arguments passed on, exit status, captured output and the end of a run at its time
 * limit. A test puts its tool into a TempDir, runs it, then looks at the result and at the files
 * the tool left. The last two tests check the installed tools themselves, one of them by a marker
 * below BoxRoot.
 */
#include "common/process_runner.h"

#include "common/box_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <string>
#include <vector>

namespace tarn {
namespace {

using test::TempDir;

TEST(ProcessRunnerTest, EveryArgumentReachesTheProgramUnchanged)
{
    TempDir dir;
    std::string tool = dir / "tool";
    ASSERT_TRUE(test::InstallStandIn("record_call", tool));
    // A shell in between would expand, split or drop several of these. The touch argument would
    // then leave the file injected behind, and the empty one must still arrive as an argument of
    // its own.
    const std::vector<std::string> args = {
        "plain", "with blanks", "", "$(touch " + dir.Path() + "/injected)", "a;b|c&d", "'\"*?", "line\nbreak", "-x",
    };
    EXPECT_EQ(ProcessRunner::Run(tool, args), 0);
    EXPECT_EQ(test::RecordedArgs(tool), args);
    EXPECT_FALSE(FileUtil::Exists(dir / "injected"));
}

TEST(ProcessRunnerTest, ExitStatusAndOutputComeBack)
{
    TempDir dir;
    std::string tool = dir / "tool";
    struct Case {
        const char* body;
        int status;
        const char* output;
    };
    // A tool's own exit code comes back as it is. Death by a signal gives 256 plus the signal
    // number, here 271 for SIGTERM, which no exit code from 0 to 255 can equal.
    const Case cases[] = {
        {"exit 0\n", 0, ""},
        {"printf 'a b\\nc'\nexit 3\n", 3, "a b\nc"},
        // Standard input is empty: a reader ends at once.
        {"cat\n", 0, ""},
        {"kill -TERM $$\n", 256 + 15, ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        ASSERT_TRUE(test::WriteScript(tool, cases[i].body));
        // Old content must be replaced, even when the tool prints nothing.
        std::string output = "stale";
        EXPECT_EQ(ProcessRunner::Run(tool, {}, output), cases[i].status) << "case " << i << ": " << cases[i].body;
        EXPECT_EQ(output, cases[i].output) << "case " << i << ": " << cases[i].body;
        EXPECT_EQ(ProcessRunner::Run(tool, {}), cases[i].status) << "case " << i << ": " << cases[i].body;
    }
}

// A box tool that hung blocked its caller for good: with a limit the tool
// and everything it started are ended, and no file of ours stays open in it.
TEST(ProcessRunnerTest, ALimitedRunEndsTheWholeProcessGroupAtItsLimit)
{
    TempDir dir;
    const std::string tool = dir / "tool";
    const std::string pidFile = dir / "pid";
    // A file of ours, open without close-on-exec, as the server's sockets are.
    const int ours = ::open((dir / "ours").c_str(), O_CREAT | O_WRONLY, 0600);
    // Numbers 0 to 2 are the standard streams, which the tool has open anyway, so the /proc check
    // below needs a higher one. A failed open, -1, stops here too.
    ASSERT_GE(ours, 3);
    struct Case {
        std::string body;
        int status;
    };
    // Exit 9 would mean that our descriptor reached the tool, and exit 5 that its standard input
    // held a line to read.
    const Case cases[] = {
        {"exit 0\n", 0},
        {"exit 7\n", 7},
        {"[ -e /proc/$$/fd/" + std::to_string(ours) + " ] && exit 9\nexit 0\n", 0},
        {"read line && exit 5\nexit 0\n", 0},
        // The child would outlive a kill of the tool alone.
        {"echo $$ > '" + pidFile + "'\n( sleep 600; touch '" + dir.Path() + "/late' )\n", ProcessRunner::kTimedOut},
        {"echo $$ > '" + pidFile + "'\nexec sleep 600\n", ProcessRunner::kTimedOut},
    };
    // A tool that ends at once is given room to start on a busy machine; one
    // that hangs is ended at the short limit.
    const auto limitFor = [](const Case& c) {
        return std::chrono::milliseconds(c.status == ProcessRunner::kTimedOut ? 1500 : 30000);
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].body);
        // A pid left by an earlier row must not be taken for this one's.
        test::RemoveFile(pidFile);
        ASSERT_TRUE(test::WriteScript(tool, cases[i].body));
        EXPECT_EQ(cases[i].status, ProcessRunner::Run(tool, {"a"}, limitFor(cases[i])));
        if (cases[i].status == ProcessRunner::kTimedOut) {
            // The script writes its own pid. That number names the group only because the runner
            // makes the tool the leader of a new one; exec in the last row keeps the pid.
            const pid_t group = static_cast<pid_t>(std::stol(test::ReadTextFile(pidFile)));
            // Every process of the group was killed; one may take a moment
            // to end.
            bool alive = true;
            for (int waited = 0; alive && waited < 30000; waited += 20) {
                alive = test::GroupIsAlive(group);
                if (alive)
                    ::usleep(20 * 1000);
            }
            EXPECT_FALSE(alive);
        }
    }
    ::close(ours);
    // If only the sleep had been killed, its subshell would have gone on to touch this file.
    EXPECT_FALSE(FileUtil::Exists(dir / "late"));
    EXPECT_EQ(ProcessRunner::kNotStarted, ProcessRunner::Run(dir / "missing", {}, std::chrono::milliseconds(1000)));
}

TEST(ProcessRunnerTest, ProgramThatCannotStartIsReported)
{
    TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "not_executable", "#!/bin/sh\nexit 0\n"));
    // An empty name, a missing file, a file without execute permission and a directory: each gives
    // kNotStarted, not an exit status.
    const std::string programs[] = {"", dir / "missing", dir / "not_executable", dir.Path()};
    for (const auto& program : programs) {
        std::string output;
        EXPECT_EQ(ProcessRunner::Run(program, {"x"}), ProcessRunner::kNotStarted) << program;
        EXPECT_EQ(ProcessRunner::Run(program, {"x"}, output), ProcessRunner::kNotStarted) << program;
    }
}

TEST(ProcessRunnerTest, RebootStandInWritesItsMarker)
{
    TempDir dir;
    std::string tool = dir / "usr/bin/killall";
    ASSERT_TRUE(test::InstallStandIn("killall", tool));
    // The marker lies outside dir and so is not removed with it. It is deleted first, so that a
    // leftover cannot decide the checks, and again at the end.
    std::string marker = test::BoxRoot() + "/var/tmp/reboot_requested";
    test::RemoveFile(marker);
    EXPECT_NE(ProcessRunner::Run(tool, {"-SIGUSR1", "other"}), 0);
    EXPECT_FALSE(FileUtil::Exists(marker));
    EXPECT_EQ(ProcessRunner::Run(tool, {"-SIGUSR1", "watchdogd"}), 0);
    EXPECT_TRUE(FileUtil::Exists(marker));
    test::RemoveFile(marker);
}

TEST(ProcessRunnerTest, StandInsInstallWhereTheSystemLooksForTheTools)
{
    TempDir root;
    // Without a target root the installer must fail; with one it puts the tools below that root.
    EXPECT_NE(ProcessRunner::Run(test::StandInSource("install_standins"), {}), 0);
    ASSERT_EQ(ProcessRunner::Run(test::StandInSource("install_standins"), {root.Path()}), 0);
    const std::string tools[] = {"usr/local/etc/tarnscript/sftp_operation.sh", "usr/bin/timedatectl",
                                 "usr/local/bin/substratecode-generator", "usr/bin/dpkg", "usr/bin/killall"};
    for (const auto& tool : tools) {
        Poco::File file(root / tool);
        EXPECT_TRUE(file.exists() && file.canExecute()) << tool;
    }
    std::string code;
    EXPECT_EQ(ProcessRunner::Run(root / "usr/local/bin/substratecode-generator", {}, code), 0);
    // The final newline belongs to the captured output, which is not trimmed.
    EXPECT_EQ(code, "TARNDEMO00000001\n");
}

} // namespace
} // namespace tarn

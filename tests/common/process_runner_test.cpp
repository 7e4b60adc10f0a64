#include "common/process_runner.h"

#include "common/box_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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
    const Case cases[] = {
        {"exit 0\n", 0, ""},
        {"printf 'a b\\nc'\nexit 3\n", 3, "a b\nc"},
        // Standard input is empty: a reader ends at once.
        {"cat\n", 0, ""},
        {"kill -TERM $$\n", 256 + 15, ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        ASSERT_TRUE(test::WriteScript(tool, cases[i].body));
        std::string output = "stale";
        EXPECT_EQ(ProcessRunner::Run(tool, {}, output), cases[i].status) << "case " << i << ": " << cases[i].body;
        EXPECT_EQ(output, cases[i].output) << "case " << i << ": " << cases[i].body;
        EXPECT_EQ(ProcessRunner::Run(tool, {}), cases[i].status) << "case " << i << ": " << cases[i].body;
    }
}

TEST(ProcessRunnerTest, ProgramThatCannotStartIsReported)
{
    TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "not_executable", "#!/bin/sh\nexit 0\n"));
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
    EXPECT_EQ(code, "TARNDEMO00000001\n");
}

} // namespace
} // namespace tarn

#include "app/system_error_manager.h"

#include "acquisition/vaild_time_manager.h"
#include "common/box_fixture.h"
#include "common/device_utility.h"
#include "common/system_error_hook.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"
#include "support/test_support.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using test::TempDir;

// Only the presence of this variable is tested, so its value does not matter.
const char* const kChildCaseVariable = "TARN_FIRST_START_CASE";
// Differs from the code that BoardCode() writes, so a record carrying it belongs to the child's
// own box root.
const std::string kChildBoardCode = "FIRSTSTART01";

// A manager of a run of its own, nothing raised yet.
class FreshRun : public SystemErrorManager
{
public:
    FreshRun() = default;
};

// Counts matches that do not overlap, since the search resumes behind each match: "aa" is found
// twice in "aaaa". The part must not be empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Id and code are matched in one string, so a record with the right code under the wrong id does
// not count.
std::string RecordLine(const std::string& physicalId, const std::string& code)
{
    return "ErrorManager [" + physicalId + "] Error detect. error level[8] error code[" + code + "]";
}

std::string BoardCode()
{
    // The generator and its .code file must both be in place before the first GetSubstrateCode
    // call of the process. A failed setup gives an empty string, which the callers catch with an
    // assertion.
    const std::string generator = test::BoxRoot() + "/usr/local/bin/substratecode-generator";
    if (!test::InstallStandIn("substratecode-generator", generator) ||
        !test::WriteTextFile(generator + ".code", "BOARD-0042\n"))
        return std::string();
    // Read once per run: whatever was read first stays.
    return DeviceUtility::GetSubstrateCode();
}

void UsePlantSettings(const std::string& loggerAttributes)
{
    // The attributes go into the markup unescaped, so they must be valid XML attribute text. An
    // empty string gives a logger element without any id.
    SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
        XmlNode::ParseText("<logger " + loggerAttributes + "><general/></logger>"));
}

TEST(SystemErrorManagerTest, EachConditionIsReportedOncePerRun)
{
    const std::string board = BoardCode();
    ASSERT_FALSE(board.empty());
    UsePlantSettings("");
    struct Case
    {
        std::function<void(SystemErrorManager&)> detect;
        std::string code;
        std::string warning;
    };
    const Case cases[] = {
        {[](SystemErrorManager& m) { m.DetectAbnormalRestart(); }, "AbnormalRestart", "Detect abnormal restart."},
        {[](SystemErrorManager& m) { m.DetectFileOperationError(); }, "FileOperationError",
         "Detect file operation error."},
        {[](SystemErrorManager& m) { m.DetectDBError(); }, "DBError", "Detect DB error."},
        {[](SystemErrorManager& m) { m.DetectSDCardError(); }, "SDCardError", "Detect SDCard error."},
    };
    FreshRun run;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // One manager serves all rows but each row has its own capture, so reports of earlier rows
        // are not counted here.
        test::LogCapture console(-1);
        cases[i].detect(run);
        // The repeated call must add neither a warning nor a record.
        cases[i].detect(run);
        const std::string& text = console.Text();
        EXPECT_EQ(Count(text, "SystemErrorManager " + cases[i].warning), 1u) << "row " << i << "\n" << text;
        EXPECT_EQ(Count(text, RecordLine(board, cases[i].code)), 1u) << "row " << i << "\n" << text;
        // This count ignores the code, so an extra record under a different error code would also
        // fail the row.
        EXPECT_EQ(Count(text, "Error detect."), 1u) << "row " << i << "\n" << text;
    }

    // A new run reports a condition still present again.
    FreshRun restarted;
    test::LogCapture console(-1);
    restarted.DetectDBError();
    EXPECT_EQ(Count(console.Text(), RecordLine(board, "DBError")), 1u) << console.Text();
}

TEST(SystemErrorManagerTest, PhysicalIdIsTheLoggerIdOrElseTheBoardCode)
{
    const std::string board = BoardCode();
    ASSERT_FALSE(board.empty());
    struct Case
    {
        std::string attributes;
        std::string physicalId;
    };
    // An empty loggerId and a missing one must both fall back to the board code, and a plantId
    // must not take its place.
    const Case cases[] = {
        {"loggerId=\"LG00012345\" plantId=\"PL1\"", "LG00012345"},
        {"loggerId=\"\" plantId=\"PL1\"", board},
        {"", board},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        UsePlantSettings(cases[i].attributes);
        // A manager reports the DB error once, so sharing one between rows would leave the later
        // rows with no record.
        FreshRun run;
        test::LogCapture console(-1);
        run.DetectDBError();
        EXPECT_EQ(Count(console.Text(), RecordLine(cases[i].physicalId, "DBError")), 1u)
            << "row " << i << "\n" << console.Text();
    }
    // The settings outlive the test, so the last row's attributes are replaced by ones without
    // ids.
    UsePlantSettings("");
}

TEST(SystemErrorManagerTest, RaisedTwiceFromTwoThreadsIsReportedOnce)
{
    const std::string board = BoardCode();
    ASSERT_FALSE(board.empty());
    UsePlantSettings("");
    // A race shows only in some interleavings, hence the repetition with a new manager each time.
    for (int round = 0; round < 20; ++round) {
        FreshRun run;
        // Each thread takes one off and spins until the count is 0, so neither starts detecting
        // before the other is ready.
        std::atomic<int> waiting{2};
        auto detect = [&]() {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            run.DetectDBError();
            run.DetectFileOperationError();
        };
        test::LogCapture console(-1);
        std::thread first(detect);
        std::thread second(detect);
        first.join();
        second.join();
        // Read after both joins, when no thread can still be adding to the log.
        const std::string& text = console.Text();
        EXPECT_EQ(Count(text, "Detect DB error."), 1u) << "round " << round << "\n" << text;
        EXPECT_EQ(Count(text, RecordLine(board, "DBError")), 1u) << "round " << round << "\n" << text;
        EXPECT_EQ(Count(text, RecordLine(board, "FileOperationError")), 1u) << "round " << round << "\n" << text;
    }
}

TEST(SystemErrorManagerTest, HookDeliversReportsMadeBeforeItWasInstalled)
{
    const std::string board = BoardCode();
    ASSERT_FALSE(board.empty());
    UsePlantSettings("");
    test::LogCapture console(-1);
    // No reporter is set by this test yet, so the hook has to keep the report until InstallHook.
    // The three SdCard reports, two before and one after, must still end in a single record.
    SystemErrorHook::Report(SystemErrorHook::Kind::SdCard);
    SystemErrorHook::Report(SystemErrorHook::Kind::SdCard);
    SystemErrorManager::InstallHook();
    SystemErrorHook::Report(SystemErrorHook::Kind::SdCard);
    SystemErrorHook::Report(SystemErrorHook::Kind::AbnormalRestart);
    // The reporter is process-wide, so it is taken out again before the test ends.
    SystemErrorHook::SetReporter(nullptr);
    const std::string& text = console.Text();
    EXPECT_EQ(Count(text, RecordLine(board, "SDCardError")), 1u) << text;
    EXPECT_EQ(Count(text, RecordLine(board, "AbnormalRestart")), 1u) << text;
}

// The first start of a box: a child process of this test program runs the
// start-up chain under a box root of its own (see the Child test below).
std::string RunFirstStart(const std::string& loggerSettingFixture, int* exitCode)
{
    // The directory is the child's box root and has to exist until the child has ended. On a setup
    // failure the function returns a short reason in place of the child's output and leaves
    // exitCode as the caller set it.
    TempDir root;
    Poco::Process::Args install{std::string(TARN_SOURCE_DIR) + "/platform/box/install_standins", root.Path()};
    if (Poco::Process::launch("/bin/sh", install).wait() != 0)
        return "install_standins failed";
    if (!test::WriteTextFile(root / "usr/local/bin/substratecode-generator.code", kChildBoardCode + "\n"))
        return "board code not written";
    // An empty fixture name skips this step, so the child finds no logger settings file.
    if (!loggerSettingFixture.empty() &&
        !test::WriteTextFile(root / "usr/local/etc/marondehome/SettingsXML/LoggerSetting.xml",
                             test::ReadTextFile(test::FixturePath(loggerSettingFixture))))
        return "logger settings not written";

    char self[4096] = {};
    // readlink does not terminate the string and returns -1 on failure. The path is therefore
    // built from the returned length, and a length of 0 or less is rejected.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return "no own path";
    Poco::Process::Env env{{"TARN_BOX_ROOT", root.Path()}, {kChildCaseVariable, "1"}};
    Poco::Pipe output;
    // Only standard output goes into the pipe; the two null arguments leave standard input and
    // standard error unredirected.
    Poco::ProcessHandle child = Poco::Process::launch(
        std::string(self, static_cast<size_t>(length)),
        Poco::Process::Args{"--gtest_filter=SystemErrorManagerFirstStart.Child"}, nullptr, &output, nullptr, env);
    Poco::PipeInputStream stream(output);
    std::string text;
    // The pipe is drained before the wait. A child that writes more than the pipe can hold would
    // block, and waiting first would then never return.
    Poco::StreamCopier::copyToString(stream, text);
    *exitCode = child.wait();
    return text;
}

// A report made while the settings singletons were still being built came
// back into them and deadlocked the first start.
TEST(SystemErrorManagerFirstStart, CompletesAndReportsTheFileErrorOnce)
{
    // The logger settings fixture; empty: no settings folder at all.
    const std::string cases[] = {"", "logger_setting/truncated.xml"};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Stays -1 when the setup fails, so the row fails and prints the reason returned as text.
        int exitCode = -1;
        const std::string text = RunFirstStart(cases[i], &exitCode);
        EXPECT_EQ(exitCode, 0) << "row " << i << "\n" << text;
        // The exit code alone is not enough: a child whose test was skipped also exits with 0 but
        // never prints this marker.
        EXPECT_NE(text.find("first start done"), std::string::npos) << "row " << i << "\n" << text;
        EXPECT_EQ(Count(text, "SystemErrorManager Detect file operation error."), 1u) << "row " << i << "\n" << text;
        EXPECT_EQ(Count(text, RecordLine(kChildBoardCode, "FileOperationError")), 1u) << "row " << i << "\n" << text;
    }
}

// Run only as the child of the test above: the start-up order, where the
// reporter is installed only once the application object (whose creation
// sets up the log and reads the logger settings) exists.
TEST(SystemErrorManagerFirstStart, Child)
{
    if (std::getenv(kChildCaseVariable) == nullptr)
        GTEST_SKIP() << "runs only as the child of CompletesAndReportsTheFileErrorOnce";
    LoggerLog::Init();
    SystemErrorManager::InstallHook();
    VaildTimeManager::ConnectToSettings();
    // Both loads are expected to fail, because the settings are either absent or truncated;
    // start-up must get past that.
    EXPECT_FALSE(SystemSettingXmlManager::GetInstance()->Load());
    EXPECT_FALSE(SystemSettingXmlManager::LoadCurrentSettingNode());
    // Flushed before the marker is printed, so the report is already out when the child announces
    // that it is done.
    LoggerLog::FlushLogs();
    std::printf("first start done\n");
    std::fflush(stdout);
}

} // namespace
} // namespace tarn

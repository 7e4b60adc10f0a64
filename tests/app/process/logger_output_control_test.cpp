#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// End to end through the daemon stand-in: the demo plant, its PCS with an
// "O-control" sequence of the one rate write, self-consumption control on.
class LoggerOutputControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(box_.UseSystemSetting("demo/SystemSetting.xml"));
        ASSERT_TRUE(box_.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
        InstallDemoDefinitions(box_);
        const std::string definition = box_.DeviceXmlDirectory() + "/TarnPowerTP55K.xml";
        std::string text = ReadTextFile(definition);
        const std::string sequence = "<lggrdev:OperationId>5</lggrdev:OperationId>\n"
                                     "        <lggrdev:OperationId>1</lggrdev:OperationId>";
        const size_t at = text.find(sequence);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, sequence.size(), "<lggrdev:OperationId>5</lggrdev:OperationId>");
        ASSERT_TRUE(WriteTextFile(definition, text));
        Poco::File(box_.Path("/mnt/system/tkwcom")).createDirectories();
    }

    // The daemon stand-in with the faults given, then the logger.
    void Start(const std::string& faults)
    {
        ASSERT_TRUE(WriteTextFile(Faults(), faults));
        daemon_ = std::make_unique<DaemonProgram>(
            std::vector<std::string>{"--socket", box_.Path("/mnt/system/tkwcom/tarnwick.com"), "--plant",
                                     FixturePath("demo/plant.xml"), "--control", Faults()},
            box_.Path("/rs485d.log"));
        ASSERT_TRUE(daemon_->Start()) << ReadTextFile(box_.Path("/rs485d.log"));
        logger_ = std::make_unique<LoggerProcess>(box_);
        ASSERT_TRUE(logger_->Start());
        ASSERT_TRUE(logger_->WaitForLog("StartLogging. Summary interval")) << logger_->ConsoleOutput();
    }

    void Stop()
    {
        ASSERT_TRUE(logger_->Signal(SIGTERM));
        int exitCode = -1;
        ASSERT_TRUE(logger_->WaitForExit(&exitCode));
        EXPECT_EQ(0, exitCode) << logger_->ConsoleOutput();
        EXPECT_EQ(0, daemon_->Stop());
    }

    std::string Faults() const { return box_.Path("/rs485d_faults"); }

    LoggerBox box_;
    std::unique_ptr<DaemonProgram> daemon_;
    std::unique_ptr<LoggerProcess> logger_;
};

const std::string kPass = "Change output rate [0101]   ";
const std::string kNeverDelivered = "Change output rate [0101]   [   ] -> ";
const std::string kNotDelivered = "[0101] Output rate [";
// A value decoded from a read: only the logging operations decode.
const std::string kLoggingRead = "RS485DeviceController [0101] [01][111202][";

std::vector<size_t> Positions(const std::string& text, const std::string& part, size_t from = 0)
{
    std::vector<size_t> found;
    for (size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size())) {
        found.push_back(at);
    }
    return found;
}

// The PCS answers its reads and refuses its first rate write with exception
// 04: it keeps being read between two passes of output control,
// its failed writes show in its error rate, and the rate counts as delivered
// only once a write has been answered with its echo.
TEST_F(LoggerOutputControl, FailedRateWritesLeaveThePcsItsReadsAndAreCounted)
{
    ASSERT_NO_FATAL_FAILURE(Start("<Faults><DeviceFault channel=\"1\" address=\"1\" kind=\"exception\" code=\"4\" "
                                  "on=\"write\" times=\"1\"/></Faults>"));
    ASSERT_TRUE(WaitFor([&] { return Count(box_.ReadLog(), kPass) >= 3; })) << box_.ReadLog();
    ASSERT_NO_FATAL_FAILURE(Stop());
    const std::string log = box_.ReadLog();
    const std::vector<size_t> passes = Positions(log, kPass);
    ASSERT_GE(passes.size(), 3u) << log;
    // The refused pass and the one that delivered: the rate never delivered
    // before each; after the refused pass the device's reads.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(passes[i], log.find(kNeverDelivered, passes[i])) << i;
        const std::string between = log.substr(passes[i], passes[i + 1] - passes[i]);
        EXPECT_EQ(i == 0, Contains(between, kNotDelivered)) << i << ":\n" << between;
        if (i == 0) {
            EXPECT_TRUE(Contains(between, kLoggingRead)) << "between passes " << i << " and " << i + 1 << ":\n"
                                                         << between;
        }
    }
    EXPECT_EQ(1U, Count(log, "[0101] ResponseCondition OperationId [5] IsNormal[0]")) << log;
    // Delivered: the next pass knows the rate the device has.
    EXPECT_NE(passes[2], log.find(kNeverDelivered, passes[2])) << log.substr(passes[2]);
    EXPECT_FALSE(Contains(log.substr(passes[1]), kNotDelivered)) << log.substr(passes[1]);

    // The failed writes are counted: every read succeeds, yet its error rate
    // is above 0.
    const std::string rates = ReadTextFile(box_.LogDirectory() + "/ErrorRate.log");
    const std::regex line(R"(PhysicalId:\[0101\] ErrorRate:\[([0-9.]+)\])");
    double highest = 0.0;
    for (auto it = std::sregex_iterator(rates.begin(), rates.end(), line); it != std::sregex_iterator(); ++it) {
        highest = std::max(highest, std::stod((*it)[1].str()));
    }
    EXPECT_GT(highest, 0.0) << rates;
}

// Every exchange of the PCS gets an empty reply slot, its rate writes in
// output control as its reads: one communication-error row once the failure
// has lasted the waiting time, one recovery row once it answers again.
TEST_F(LoggerOutputControl, APcsWhoseWritesAndReadsAllGetEmptySlotsGetsItsErrorAndItsRecovery)
{
    ASSERT_NO_FATAL_FAILURE(
        Start("<Faults><DeviceFault channel=\"1\" address=\"1\" kind=\"truncate\" drop=\"438\"/></Faults>"));
    const std::string detect = "[0101] Communication error detect.";
    const std::string recover = "[0101] Communication error recover detect.";
    ASSERT_TRUE(logger_->WaitForLog(detect, kWaitMs)) << box_.ReadLog();
    std::string log = box_.ReadLog();
    const std::string before = log.substr(0, log.find(detect));
    // Both kinds of exchange failed before the row: the rate write and the
    // reads between the passes.
    EXPECT_TRUE(Contains(before, "[0101] ResponseCondition OperationId [5] IsNormal[0]")) << before;
    EXPECT_TRUE(Contains(before, kNotDelivered)) << before;
    EXPECT_TRUE(Contains(before, "[0101] ResponseCondition OperationId [1] IsNormal[0]")) << before;

    ASSERT_TRUE(WriteTextFile(Faults(), "<Faults/>"));
    ASSERT_TRUE(logger_->WaitForLog(recover, kWaitMs)) << box_.ReadLog();
    ASSERT_TRUE(logger_->WaitForLog(kLoggingRead, kWaitMs)) << box_.ReadLog();
    ASSERT_NO_FATAL_FAILURE(Stop());
    log = box_.ReadLog();
    EXPECT_TRUE(OneErrorThenOneRecovery(log, "0101")) << log;
}

} // namespace
} // namespace test
} // namespace tarn

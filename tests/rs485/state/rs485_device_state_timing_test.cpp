#include "state_test_support.h"

#include "rs485/device/rs485_device_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using StateTimingTest = DeviceStateTest;

// One step of a run: the reply (good or parity error) at its second on the
// clock, then the state and whether the error is reported.
struct Step
{
    bool good;
    int second;
    std::string state;
    bool raised;
};

void RunSteps(StateDevice& device, const std::vector<Step>& steps)
{
    const ReplyClock clock;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const int asked = device.Ask();
        ASSERT_NE(asked, -1) << i;
        device.Reply(step.good ? PcsAnswer(asked) : StatusSlot(0x08), clock.At(step.second));
        EXPECT_EQ(device.State(), step.state) << i << " at " << step.second;
        EXPECT_EQ(device.controller->GetDeviceError()->IsRaised(), step.raised) << i << " at " << step.second;
    }
}

// Failures escalate once they have lasted the waiting time (60 s), counted
// from the first failure; the same operation is asked meanwhile.
TEST_F(StateTimingTest, EscalationInLogging)
{
    StateDevice device(LoadFixture(kRtuPcsFile), RS485DeviceStateLogging::GetInstance(), 60000);
    ASSERT_NO_FATAL_FAILURE(RunSteps(device, {{false, 0, "Logging", false},
                                         {false, 30, "Logging", false},
                                         {false, 59, "Logging", false},
                                         {false, 60, "ConnectionErrorCheck", true}}));
    // A good reply in between starts the count again.
    StateDevice broken(LoadFixture(kRtuPcsFile), RS485DeviceStateLogging::GetInstance(), 60000);
    ASSERT_NO_FATAL_FAILURE(RunSteps(broken, {{false, 0, "Logging", false},
                                         {false, 50, "Logging", false},
                                         {true, 55, "Logging", false},
                                         {false, 70, "Logging", false},
                                         {false, 120, "Logging", false},
                                         {false, 130, "ConnectionErrorCheck", true}}));
}

// In error checking good replies must last the waiting time, counted from
// the first of them; a failure sends the device to AccessStop, back at its
// next access, and the count starts again.
TEST_F(StateTimingTest, RecoveryInConnectionErrorCheck)
{
    StateDevice device(LoadFixture(kRtuPcsFile), RS485DeviceStateLogging::GetInstance(), 60000);
    ASSERT_NO_FATAL_FAILURE(RunSteps(device, {{false, 0, "Logging", false},
                                         {false, 60, "ConnectionErrorCheck", true},
                                         {true, 100, "ConnectionErrorCheck", true},
                                         {true, 150, "ConnectionErrorCheck", true},
                                         {false, 155, "AccessStop", true},
                                         // The next access hands it back.
                                         {true, 170, "ConnectionErrorCheck", true},
                                         {true, 220, "ConnectionErrorCheck", true},
                                         {true, 229, "ConnectionErrorCheck", true},
                                         {true, 230, "Logging", false},
                                         {true, 300, "Logging", false}}));
}

// The waiting times were wall-clock differences between reply times: with
// the clock set back an hour a device in AccessStop was left out of the
// polling and reports came an hour late; set forward, they came early.
TEST_F(StateTimingTest, WallClockStepsChangeNeitherAccessesNorReports)
{
    struct Row
    {
        std::string what;
        std::string from;
        // The step index before which the wall clock is set back or forward.
        size_t stepAt;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"Logging: the failure reported after the waiting time", "Logging", 2,
         {{false, 0, "Logging", false},
          {false, 10, "Logging", false},
          {false, 20, "Logging", false},
          {false, 50, "Logging", false},
          {false, 59, "Logging", false},
          {false, 60, "ConnectionErrorCheck", true}}},
        {"ConnectionErrorCheck: the recovery reported after the waiting time", "Logging", 4,
         {{false, 0, "Logging", false},
          {false, 60, "ConnectionErrorCheck", true},
          {true, 70, "ConnectionErrorCheck", true},
          {true, 80, "ConnectionErrorCheck", true},
          {true, 90, "ConnectionErrorCheck", true},
          {true, 129, "ConnectionErrorCheck", true},
          {true, 130, "Logging", false}}},
        {"AccessStop: accessed at the next cycle", "Logging", 3,
         {{false, 0, "Logging", false},
          {false, 60, "ConnectionErrorCheck", true},
          {false, 70, "AccessStop", true},
          {true, 80, "ConnectionErrorCheck", true},
          {false, 90, "AccessStop", true},
          {true, 100, "ConnectionErrorCheck", true}}},
        {"WaitingForRecovery: accessed every cycle", "WaitingForRecovery", 1,
         {{false, 0, "WaitingForRecovery", false},
          {false, 10, "WaitingForRecovery", false},
          {false, 20, "WaitingForRecovery", false},
          {true, 30, "Logging", false}}},
    };
    for (const int wallStep : {-3600, 3600}) {
        for (size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            SCOPED_TRACE(std::to_string(r) + " " + row.what + ", wall clock set by " + std::to_string(wallStep) + " s");
            SetBackwardFlow(row.from == "WaitingForRecovery" ? 1 : 0);
            // After the step the wall clock reads the right time.
            const ReplyClock clock(-wallStep);
            StateDevice device(LoadFixture(kRtuPcsFile), StateNamed(row.from), 60000);
            for (size_t i = 0; i < row.steps.size(); ++i) {
                const Step& step = row.steps[i];
                if (i == row.stepAt) {
                    clock.StepWall(wallStep);
                }
                const int asked = device.Ask();
                ASSERT_NE(asked, -1) << i << " at " << step.second << ": not accessed";
                device.Reply(step.good ? PcsAnswer(asked) : StatusSlot(0x08), clock.At(step.second));
                EXPECT_EQ(device.State(), step.state) << i << " at " << step.second;
                EXPECT_EQ(device.controller->GetDeviceError()->IsRaised(), step.raised) << i << " at " << step.second;
            }
        }
    }
}

} // namespace
} // namespace test
} // namespace tarn

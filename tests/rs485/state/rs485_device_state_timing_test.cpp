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

} // namespace
} // namespace test
} // namespace tarn

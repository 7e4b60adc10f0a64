#pragma once

#include <memory>

#include "rs485/state/reboot_o_control_result.h"
#include "rs485/state/rs485_channel_state.h"

namespace tarn {

// Drives the PCS of a channel through output control before a reboot:
// cycles until every PCS has left output control or the attempts run out.
// A PCS that has left it is no longer asked (it keeps its place in the
// controller's device vector, which other threads may be reading).
class RS485ChannelStateReboot : public RS485ChannelState
{
public:
    static constexpr int kAttemptLimit = 10;

    RS485ChannelStateReboot();

    RS485DeviceState* FirstDeviceState() override;
    void OnDeviceCycleEnd(RS485ChannelController& controller) override;
    bool IsChannelOperationActive(RS485ChannelController& controller) override;

    // The result's wait budget: (attempt limit + 1) cycle intervals.
    void SetupTimeout(RS485ChannelController& controller);

    // Stays owned by the mode.
    RebootOControlResult* GetResult() { return result_.get(); }
    int GetAttempts() const { return attempts_; }

private:
    std::unique_ptr<RebootOControlResult> result_;
    int attempts_ = 0;
    int attemptLimit_ = kAttemptLimit;
    // Devices still in output control after the last cycle; -1 before it.
    int remaining_ = -1;
};

} // namespace tarn

#pragma once

#include <memory>

#include "rs485/state/rs485_channel_connection_result.h"
#include "rs485/state/rs485_channel_state.h"

namespace tarn {

// Checks that every device of the channel answers; two cycles at most, the
// first delivery counts.
class RS485ChannelStateConnectionCheck : public RS485ChannelState
{
public:
    RS485ChannelStateConnectionCheck();

    RS485DeviceState* FirstDeviceState() override;
    // One result per device in channel order; a device that holds none is
    // reported as not connected.
    void OnDeviceCycleEnd(RS485ChannelController& controller) override;
    // True on the first call only.
    bool IsChannelOperationActive(RS485ChannelController& controller) override;

    // Stays owned by the mode.
    RS485ChannelConnectionResult* GetResult() { return result_.get(); }

private:
    bool ran_ = false;
    std::unique_ptr<RS485ChannelConnectionResult> result_;
};

} // namespace tarn

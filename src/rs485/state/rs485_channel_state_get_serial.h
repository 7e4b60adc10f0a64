#pragma once

#include <memory>

#include "rs485/state/rs485_channel_serial_result.h"
#include "rs485/state/rs485_channel_state.h"

namespace tarn {

// Reads the serial number of the channel's one device; two cycles at most,
// the first delivery counts.
class RS485ChannelStateGetSerial : public RS485ChannelState
{
public:
    RS485ChannelStateGetSerial();

    RS485DeviceState* FirstDeviceState() override;
    // The first device's serial result, possibly empty.
    void OnDeviceCycleEnd(RS485ChannelController& controller) override;
    // True on the first call only.
    bool IsChannelOperationActive(RS485ChannelController& controller) override;

    // Stays owned by the mode.
    RS485ChannelSerialResult* GetResult() { return result_.get(); }

private:
    bool ran_ = false;
    std::unique_ptr<RS485ChannelSerialResult> result_;
};

} // namespace tarn

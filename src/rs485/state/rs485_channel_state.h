#pragma once

namespace tarn {

class RS485ChannelController;
class RS485DeviceState;

// The mode a channel controller runs in: the device state every device
// starts in, whether the channel feeds the summaries, what is collected
// after each reply and how long the channel keeps cycling. Owned by the
// controller; the cycle-start step and IsChannelOperationActive run on the
// controller thread, the end-of-cycle step on the job worker, in turn.
class RS485ChannelState
{
public:
    RS485ChannelState() = default;
    virtual ~RS485ChannelState() = default;

    RS485ChannelState(const RS485ChannelState&) = delete;
    RS485ChannelState& operator=(const RS485ChannelState&) = delete;

    virtual RS485DeviceState* FirstDeviceState() { return nullptr; }
    virtual bool IsLoggingState(RS485ChannelController& controller)
    {
        (void)controller;
        return false;
    }
    virtual void OnCycleStart(RS485ChannelController& controller) { (void)controller; }
    // After the reply of a cycle (or its failure) was handed to the devices.
    virtual void OnDeviceCycleEnd(RS485ChannelController& controller) { (void)controller; }
    // Whether another cycle follows; asked after each cycle's wait.
    virtual bool IsChannelOperationActive(RS485ChannelController& controller)
    {
        (void)controller;
        return false;
    }
};

} // namespace tarn

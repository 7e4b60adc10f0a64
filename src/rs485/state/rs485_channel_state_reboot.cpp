#include "rs485/state/rs485_channel_state_reboot.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/state/rs485_device_state_o_control.h"

namespace tarn {

RS485ChannelStateReboot::RS485ChannelStateReboot() : result_(std::make_unique<RebootOControlResult>()) {}

RS485DeviceState* RS485ChannelStateReboot::FirstDeviceState()
{
    return RS485DeviceStateOControl::GetInstance();
}

void RS485ChannelStateReboot::OnDeviceCycleEnd(RS485ChannelController& controller)
{
    ++attempts_;
    int remaining = 0;
    if (const auto* devices = controller.GetDeviceControllers()) {
        RS485DeviceState* const oControl = RS485DeviceStateOControl::GetInstance();
        for (const auto& device : *devices) {
            // A PCS without an "O-control" sequence has nothing to write and
            // never leaves output control: it takes no part.
            if (device->GetState() == oControl && device->GetOControlOperationController() != nullptr) {
                ++remaining;
            } else {
                // Left output control: not asked again.
                device->SetState(nullptr);
            }
        }
    }
    remaining_ = remaining;
    if (remaining == 0 || attempts_ >= attemptLimit_) {
        result_->SetDone();
    }
}

bool RS485ChannelStateReboot::IsChannelOperationActive(RS485ChannelController& controller)
{
    (void)controller;
    return remaining_ != 0 && attempts_ < attemptLimit_;
}

void RS485ChannelStateReboot::SetupTimeout(RS485ChannelController& controller)
{
    result_->SetTimeout((attemptLimit_ + 1) * controller.GetCycleInterval());
}

} // namespace tarn

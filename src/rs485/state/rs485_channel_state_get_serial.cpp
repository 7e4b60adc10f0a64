#include "rs485/state/rs485_channel_state_get_serial.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/state/rs485_device_state_get_serial.h"

namespace tarn {

RS485ChannelStateGetSerial::RS485ChannelStateGetSerial() : result_(std::make_unique<RS485ChannelSerialResult>()) {}

RS485DeviceState* RS485ChannelStateGetSerial::FirstDeviceState()
{
    return RS485DeviceStateGetSerial::GetInstance();
}

void RS485ChannelStateGetSerial::OnDeviceCycleEnd(RS485ChannelController& controller)
{
    const auto* devices = controller.GetDeviceControllers();
    if (devices != nullptr && !devices->empty()) {
        result_->SetResult(devices->front()->GetSerialResult());
    }
}

bool RS485ChannelStateGetSerial::IsChannelOperationActive(RS485ChannelController& controller)
{
    (void)controller;
    const bool first = !ran_;
    ran_ = true;
    return first;
}

} // namespace tarn

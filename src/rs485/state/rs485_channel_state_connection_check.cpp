#include "rs485/state/rs485_channel_state_connection_check.h"

#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/state/rs485_device_state_connection_check.h"

namespace tarn {

RS485ChannelStateConnectionCheck::RS485ChannelStateConnectionCheck()
    : result_(std::make_unique<RS485ChannelConnectionResult>())
{
}

RS485DeviceState* RS485ChannelStateConnectionCheck::FirstDeviceState()
{
    return RS485DeviceStateConnectionCheck::GetInstance();
}

void RS485ChannelStateConnectionCheck::OnDeviceCycleEnd(RS485ChannelController& controller)
{
    auto results = std::make_shared<RS485ChannelConnectionResult::List>();
    if (const auto* devices = controller.GetDeviceControllers()) {
        for (const auto& device : *devices) {
            auto result = device->GetConnectionResult();
            // The caller counts on one entry per device; silence is no connection.
            if (!result) {
                result = std::make_shared<RS485DeviceConnectionResult>(device->GetChannelNumber(),
                                                                       device->GetAddress(), false);
            }
            results->push_back(std::move(result));
        }
    }
    result_->SetResult(std::move(results));
}

bool RS485ChannelStateConnectionCheck::IsChannelOperationActive(RS485ChannelController& controller)
{
    (void)controller;
    const bool first = !ran_;
    ran_ = true;
    return first;
}

} // namespace tarn

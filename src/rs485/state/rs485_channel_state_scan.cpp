#include "rs485/state/rs485_channel_state_scan.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/device/rs485_device_serial_result.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/state/rs485_device_state_scan.h"

namespace tarn {

RS485ChannelStateScan::RS485ChannelStateScan() : result_(std::make_unique<RS485ChannelScanResult>()) {}

RS485DeviceState* RS485ChannelStateScan::FirstDeviceState()
{
    return RS485DeviceStateScan::GetInstance();
}

void RS485ChannelStateScan::OnDeviceCycleEnd(RS485ChannelController& controller)
{
    const auto* devices = controller.GetDeviceControllers();
    if (devices == nullptr || devices->empty()) {
        return;
    }
    for (const auto& device : *devices) {
        const std::shared_ptr<RS485DeviceScanInfo> info = device->GetScanInfo();
        if (!info) {
            continue;
        }
        if (phase_ == kPhaseScan && device->HasSerialOperation()) {
            // The device reads its serial number in the next cycle.
            phase_ = kPhaseSerial;
            return;
        }
        if (phase_ == kPhaseSerial) {
            if (const auto serial = device->GetSerialResult()) {
                info->SetSerial(serial->GetSerial());
            }
        }
        phase_ = kPhaseDone;
        result_->SetScanInfo(info);
        return;
    }
    phase_ = kPhaseDone;
    result_->SetScanInfo(std::make_shared<RS485DeviceScanInfo>(nullptr, kNoDeviceResult));
}

bool RS485ChannelStateScan::IsChannelOperationActive(RS485ChannelController& controller)
{
    (void)controller;
    return phase_ != kPhaseDone;
}

} // namespace tarn

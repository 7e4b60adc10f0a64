/*
 * Asks the device the definition's scan operation and stores the outcome as scan info on the
 * controller: identified, not found or no reply. OnResponse or OnCommunicationError writes that
 * result, and SetupNextOperation reads it to decide whether to go on to the serial number, so it
 * has to run after them.
 */
#include "rs485/state/rs485_device_state_scan.h"

#include "device/definition_file_vocabulary.h"
#include "device/device_operation.h"
#include "device/response_condition.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/state/rs485_device_state_get_serial.h"

namespace tarn {

RS485DeviceStateScan* RS485DeviceStateScan::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateScan* const instance = new RS485DeviceStateScan();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateScan::MakeQuery(RS485DeviceController& device)
{
    return OperationByMode(device, kDevModeScan);
}

void RS485DeviceStateScan::OnResponse(RS485DeviceController& device)
{
    const std::shared_ptr<ResponseCondition> result = device.GetResponseCondition();
    if (!result) {
        return;
    }
    // A reply that fits no condition counts as not found, just like an error reply: something
    // answered, but not as this definition expects.
    if (result->IsNoConditionMatched() || result->IsError()) {
        device.SetScanInfo(std::make_shared<RS485DeviceScanInfo>(nullptr, RS485DeviceScanInfo::kResultNotFound));
        return;
    }
    const DeviceOperation* definition = device.GetDefinition();
    // Without a definition the info is null although the result is still identified, so the result
    // code, not the pointer, tells the outcome.
    const DeviceInfo* info = definition != nullptr ? definition->GetDeviceInfo() : nullptr;
    device.SetScanInfo(std::make_shared<RS485DeviceScanInfo>(info, RS485DeviceScanInfo::kResultIdentified));
}

void RS485DeviceStateScan::SetupNextOperation(RS485DeviceController& device)
{
    // With no serial operation the device stays in this state and the stored result stands as it
    // is.
    if (device.GetScanInfo() && device.HasSerialOperation()) {
        device.SetState(RS485DeviceStateGetSerial::GetInstance());
    }
}

void RS485DeviceStateScan::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateScan::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)status;
    device.SetScanInfo(std::make_shared<RS485DeviceScanInfo>(nullptr, RS485DeviceScanInfo::kResultNoReply));
}

void RS485DeviceStateScan::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateScan::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

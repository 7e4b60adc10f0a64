#include "rs485/state/rs485_device_state_connection_check.h"

#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_controller.h"

namespace tarn {

namespace {

void SetConnected(RS485DeviceController& device, bool connected)
{
    device.SetConnectionResult(
        std::make_shared<RS485DeviceConnectionResult>(device.GetChannelNumber(), device.GetAddress(), connected));
}

} // namespace

RS485DeviceStateConnectionCheck* RS485DeviceStateConnectionCheck::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateConnectionCheck* const instance = new RS485DeviceStateConnectionCheck();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateConnectionCheck::MakeQuery(RS485DeviceController& device)
{
    return DefaultOperation(device);
}

void RS485DeviceStateConnectionCheck::OnResponse(RS485DeviceController& device)
{
    SetConnected(device, true);
}

void RS485DeviceStateConnectionCheck::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateConnectionCheck::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateConnectionCheck::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)status;
    SetConnected(device, false);
}

void RS485DeviceStateConnectionCheck::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateConnectionCheck::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

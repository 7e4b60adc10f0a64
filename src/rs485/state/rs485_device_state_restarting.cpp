#include "rs485/state/rs485_device_state_restarting.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/state/rs485_device_state_logging.h"

namespace tarn {

RS485DeviceStateRestarting* RS485DeviceStateRestarting::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateRestarting* const instance = new RS485DeviceStateRestarting();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateRestarting::MakeQuery(RS485DeviceController& device)
{
    return DefaultOperation(device);
}

void RS485DeviceStateRestarting::OnResponse(RS485DeviceController& device)
{
    // The codes from before the restart no longer hold.
    if (IsLastResponseGood(device)) {
        device.SetState(RS485DeviceStateLogging::GetInstance());
        device.GetDeviceError()->ClearOperationErrors();
    }
}

void RS485DeviceStateRestarting::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateRestarting::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateRestarting::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)device;
    (void)status;
}

void RS485DeviceStateRestarting::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateRestarting::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

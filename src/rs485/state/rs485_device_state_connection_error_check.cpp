#include "rs485/state/rs485_device_state_connection_error_check.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/state/rs485_device_state_access_stop.h"
#include "rs485/state/rs485_device_state_logging.h"

namespace tarn {

RS485DeviceStateConnectionErrorCheck* RS485DeviceStateConnectionErrorCheck::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateConnectionErrorCheck* const instance = new RS485DeviceStateConnectionErrorCheck();
    return instance;
}

// The device keeps asking its normal operations while its error is open.
std::shared_ptr<OperationInfo> RS485DeviceStateConnectionErrorCheck::MakeQuery(RS485DeviceController& device)
{
    return RS485DeviceStateLogging::GetInstance()->MakeQuery(device);
}

void RS485DeviceStateConnectionErrorCheck::OnResponse(RS485DeviceController& device)
{
    RS485DeviceStateLogging::GetInstance()->OnResponse(device);
}

void RS485DeviceStateConnectionErrorCheck::SetupNextOperation(RS485DeviceController& device)
{
    RS485DeviceStateLogging::GetInstance()->SetupNextOperation(device);
}

void RS485DeviceStateConnectionErrorCheck::RequestRestart(RS485DeviceController& device)
{
    RS485DeviceStateLogging::GetInstance()->RequestRestart(device);
}

void RS485DeviceStateConnectionErrorCheck::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)status;
    // The error stays raised; no further detection.
    StopAtReplyTime(device);
    device.SetState(RS485DeviceStateAccessStop::GetInstance());
}

void RS485DeviceStateConnectionErrorCheck::OnReceiveSuccess(RS485DeviceController& device)
{
    RS485DeviceStateLogging::GetInstance()->OnReceiveSuccess(device);
    if (device.GetDeviceError()->CommunicationErrorRecover(device)) {
        device.SetState(RS485DeviceStateLogging::GetInstance());
    }
}

bool RS485DeviceStateConnectionErrorCheck::BeforeAccess(RS485DeviceController& device)
{
    CheckOutputControl(device);
    return true;
}

} // namespace tarn

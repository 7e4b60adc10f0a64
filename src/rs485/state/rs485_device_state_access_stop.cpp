#include "rs485/state/rs485_device_state_access_stop.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/state/rs485_device_state_connection_error_check.h"
#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/state/rs485_device_state_o_control.h"

namespace tarn {

RS485DeviceStateAccessStop* RS485DeviceStateAccessStop::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateAccessStop* const instance = new RS485DeviceStateAccessStop();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateAccessStop::MakeQuery(RS485DeviceController& device)
{
    (void)device;
    return nullptr;
}

void RS485DeviceStateAccessStop::OnResponse(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateAccessStop::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateAccessStop::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateAccessStop::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)device;
    (void)status;
}

void RS485DeviceStateAccessStop::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateAccessStop::BeforeAccess(RS485DeviceController& device)
{
    if (device.NeedsOControlChange()) {
        device.ChangeOControlState();
        // While output control is disabled a never-set rate asks for it at
        // every access without entering it; the device must still leave
        // AccessStop, or it would never be polled again.
        if (device.GetState() == RS485DeviceStateOControl::GetInstance()) {
            return true;
        }
    }
    const RS485DeviceError* error = device.GetDeviceError();
    if (error == nullptr) {
        device.SetState(RS485DeviceStateLogging::GetInstance());
        return true;
    }
    // The stop time is set on entry, so this is the next access.
    if (error->IsStopTimeReached()) {
        device.SetState(RS485DeviceStateConnectionErrorCheck::GetInstance());
        return true;
    }
    return false;
}

} // namespace tarn

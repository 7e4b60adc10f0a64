#include "rs485/state/rs485_device_state_waiting_for_recovery.h"

#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/tarnwick_logger_state_manager.h"

namespace tarn {

RS485DeviceStateWaitingForRecovery* RS485DeviceStateWaitingForRecovery::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateWaitingForRecovery* const instance = new RS485DeviceStateWaitingForRecovery();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateWaitingForRecovery::MakeQuery(RS485DeviceController& device)
{
    return DefaultOperation(device);
}

void RS485DeviceStateWaitingForRecovery::OnResponse(RS485DeviceController& device)
{
    if (!IsLastResponseGood(device)) {
        return;
    }
    device.SetState(RS485DeviceStateLogging::GetInstance());
    device.GetDeviceError()->ClearOperationErrors();
    // The first good answer of any PCS ends the trip; later ones find the
    // backward-flow state at 0 already. A meter or a sensor (in this state
    // after a start during a trip) answering says nothing of the PCS.
    if (device.IsPcs()) {
        TarnwickLoggerStateManager::GetInstance()->RecoverInputContact();
    }
}

void RS485DeviceStateWaitingForRecovery::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateWaitingForRecovery::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateWaitingForRecovery::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)device;
    (void)status;
}

void RS485DeviceStateWaitingForRecovery::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateWaitingForRecovery::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

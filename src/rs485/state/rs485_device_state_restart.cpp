/*
 * Sends the restart operation once and leaves the state on the first evaluated outcome. A good
 * answer leads to the restarting state; a refusal or a communication error leads back to logging.
 * Logging and output control enter here through their own RequestRestart.
 */
#include "rs485/state/rs485_device_state_restart.h"

#include "device/definition_file_vocabulary.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/state/rs485_device_state_restarting.h"

namespace tarn {

RS485DeviceStateRestart* RS485DeviceStateRestart::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateRestart* const instance = new RS485DeviceStateRestart();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateRestart::MakeQuery(RS485DeviceController& device)
{
    return OperationByMode(device, kDevModeRestart);
}

void RS485DeviceStateRestart::OnResponse(RS485DeviceController& device)
{
    // A refused restart goes back to logging without a message.
    if (IsLastResponseGood(device)) {
        device.SetState(RS485DeviceStateRestarting::GetInstance());
    } else {
        device.SetState(RS485DeviceStateLogging::GetInstance());
    }
}

void RS485DeviceStateRestart::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

// A request made while the restart is being sent is dropped, not queued.
void RS485DeviceStateRestart::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateRestart::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)status;
    // One failure ends the attempt whatever its status, and it is not passed to the device error
    // here. Another try needs a new RequestRestart from logging or output control.
    device.SetState(RS485DeviceStateLogging::GetInstance());
}

void RS485DeviceStateRestart::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateRestart::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

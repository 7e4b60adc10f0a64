/*
 * Sends the restart operation again and again until the device accepts it, then hands over to the
 * waiting state. The stop command state enters here after its own good answer, if the PCS command
 * state holds and the definition has a restart operation. Neither a refusal nor a communication
 * error changes the state, and no retries are counted here.
 */
#include "rs485/state/rs485_device_state_send_recovery_command.h"

#include "device/definition_file_vocabulary.h"
#include "log/logger_log.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/state/rs485_device_state_waiting_for_recovery.h"

namespace tarn {

const std::string RS485DeviceStateSendRecoveryCommand::kTag = "RS485DeviceStateSendRecoveryCommand";

RS485DeviceStateSendRecoveryCommand* RS485DeviceStateSendRecoveryCommand::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateSendRecoveryCommand* const instance = new RS485DeviceStateSendRecoveryCommand();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateSendRecoveryCommand::MakeQuery(RS485DeviceController& device)
{
    // The same operation as in the restart state, but a failure there falls back to logging, while
    // here the device keeps being asked.
    return OperationByMode(device, kDevModeRestart);
}

void RS485DeviceStateSendRecoveryCommand::OnResponse(RS485DeviceController& device)
{
    // Refused: asked again in the next cycle.
    if (IsLastResponseGood(device)) {
        device.SetState(RS485DeviceStateWaitingForRecovery::GetInstance());
    } else {
        LoggerLog::Info(kTag, "CheckCondition Could not Restart");
    }
}

void RS485DeviceStateSendRecoveryCommand::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

// Nothing to do, as the request of this state is already the restart operation.
void RS485DeviceStateSendRecoveryCommand::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateSendRecoveryCommand::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)device;
    (void)status;
    // The failure is logged and goes no further: the state stays, so the next MakeQuery builds the
    // same request.
    LoggerLog::Info(kTag, "CommunicationError Could not Restart");
}

void RS485DeviceStateSendRecoveryCommand::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateSendRecoveryCommand::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

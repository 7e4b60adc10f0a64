/*
 * Sends the stop operation until a good answer comes, then picks the next state from the shared
 * backward flow table and the definition. The device goes either to the recovery command or
 * straight to waiting for recovery. Output control is checked last, and may take the device over
 * at that point.
 */
#include "rs485/state/rs485_device_state_send_stop_command.h"

#include "device/definition_file_vocabulary.h"
#include "log/logger_log.h"
#include "rs485/backward_flow_state_table.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/state/rs485_device_state_send_recovery_command.h"
#include "rs485/state/rs485_device_state_waiting_for_recovery.h"
#include "rs485/tarnwick_logger_state_manager.h"

namespace tarn {

const std::string RS485DeviceStateSendStopCommand::kTag = "RS485DeviceStateSendStopCommand";

RS485DeviceStateSendStopCommand* RS485DeviceStateSendStopCommand::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateSendStopCommand* const instance = new RS485DeviceStateSendStopCommand();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateSendStopCommand::MakeQuery(RS485DeviceController& device)
{
    return OperationByMode(device, kDevModeStop);
}

void RS485DeviceStateSendStopCommand::OnResponse(RS485DeviceController& device)
{
    // Staying in this state is the retry: the next MakeQuery asks for the stop again.
    if (!IsLastResponseGood(device)) {
        return;
    }
    const BackwardFlowStateTable& table = TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowStateTable();
    // The lookup serves here as a test that a restart operation exists. Without one the recovery
    // command state would have no request to send, and so no good answer to leave on.
    if (table.IsPcsCommandState() && OperationByMode(device, kDevModeRestart)) {
        device.SetState(RS485DeviceStateSendRecoveryCommand::GetInstance());
    } else {
        device.SetState(RS485DeviceStateWaitingForRecovery::GetInstance());
    }
    // Has to follow SetState: output control returns to the state it came from, which should be
    // the one just chosen and not this one, or the stop would be sent again.
    CheckOutputControl(device);
}

void RS485DeviceStateSendStopCommand::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateSendStopCommand::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateSendStopCommand::OnCommunicationError(RS485DeviceController& device, int status)
{
    (void)device;
    (void)status;
    LoggerLog::Info(kTag, "CommunicationError Could not Stop");
}

void RS485DeviceStateSendStopCommand::OnReceiveSuccess(RS485DeviceController& device)
{
    (void)device;
}

bool RS485DeviceStateSendStopCommand::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

#include "rs485/state/rs485_device_state_send_recovery_command.h"

#include "device/definition_file_vocabulary.h"
#include "device/device_operation.h"
#include "rs485/device/rs485_device_controller.h"

namespace tarn {

RS485DeviceStateSendRecoveryCommand* RS485DeviceStateSendRecoveryCommand::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateSendRecoveryCommand* const instance = new RS485DeviceStateSendRecoveryCommand();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateSendRecoveryCommand::MakeQuery(RS485DeviceController& device)
{
    const DeviceOperation* definition = device.GetDefinition();
    return definition == nullptr ? nullptr : definition->GetOperationInfoByMode(kDevModeRestart);
}

} // namespace tarn

#include "rs485/state/rs485_device_state_send_recovery_command.h"

#include "device/definition_file_vocabulary.h"

namespace tarn {

RS485DeviceStateSendRecoveryCommand* RS485DeviceStateSendRecoveryCommand::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateSendRecoveryCommand* const instance = new RS485DeviceStateSendRecoveryCommand();
    return instance;
}

RS485DeviceStateSendRecoveryCommand::RS485DeviceStateSendRecoveryCommand()
    : RS485DeviceStateStandIn(kDevModeRestart)
{
}

} // namespace tarn

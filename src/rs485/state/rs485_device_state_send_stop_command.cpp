#include "rs485/state/rs485_device_state_send_stop_command.h"

#include "device/definition_file_vocabulary.h"

namespace tarn {

RS485DeviceStateSendStopCommand* RS485DeviceStateSendStopCommand::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateSendStopCommand* const instance = new RS485DeviceStateSendStopCommand();
    return instance;
}

RS485DeviceStateSendStopCommand::RS485DeviceStateSendStopCommand() : RS485DeviceStateStandIn(kDevModeStop) {}

} // namespace tarn

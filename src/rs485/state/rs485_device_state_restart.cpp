#include "rs485/state/rs485_device_state_restart.h"

#include "device/definition_file_vocabulary.h"

namespace tarn {

RS485DeviceStateRestart* RS485DeviceStateRestart::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateRestart* const instance = new RS485DeviceStateRestart();
    return instance;
}

RS485DeviceStateRestart::RS485DeviceStateRestart() : RS485DeviceStateStandIn(kDevModeRestart) {}

} // namespace tarn

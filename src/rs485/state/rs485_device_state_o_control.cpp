#include "rs485/state/rs485_device_state_o_control.h"

#include "device/definition_file_vocabulary.h"

namespace tarn {

RS485DeviceStateOControl* RS485DeviceStateOControl::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateOControl* const instance = new RS485DeviceStateOControl();
    return instance;
}

RS485DeviceStateOControl::RS485DeviceStateOControl() : RS485DeviceStateStandIn(kDevModeOControl) {}

} // namespace tarn

#include "rs485/state/rs485_device_state_get_serial.h"

#include "device/definition_file_vocabulary.h"

namespace tarn {

RS485DeviceStateGetSerial* RS485DeviceStateGetSerial::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateGetSerial* const instance = new RS485DeviceStateGetSerial();
    return instance;
}

RS485DeviceStateGetSerial::RS485DeviceStateGetSerial() : RS485DeviceStateStandIn(kDevModeSerial) {}

} // namespace tarn

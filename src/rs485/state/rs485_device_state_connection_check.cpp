#include "rs485/state/rs485_device_state_connection_check.h"

#include <string>

namespace tarn {

RS485DeviceStateConnectionCheck* RS485DeviceStateConnectionCheck::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateConnectionCheck* const instance = new RS485DeviceStateConnectionCheck();
    return instance;
}

RS485DeviceStateConnectionCheck::RS485DeviceStateConnectionCheck() : RS485DeviceStateStandIn(std::string()) {}

} // namespace tarn

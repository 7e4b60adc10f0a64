#include "rs485/state/rs485_device_state_connection_error_check.h"

#include <string>

namespace tarn {

RS485DeviceStateConnectionErrorCheck* RS485DeviceStateConnectionErrorCheck::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateConnectionErrorCheck* const instance = new RS485DeviceStateConnectionErrorCheck();
    return instance;
}

RS485DeviceStateConnectionErrorCheck::RS485DeviceStateConnectionErrorCheck() : RS485DeviceStateStandIn(std::string()) {}

} // namespace tarn

#include "rs485/state/rs485_device_state_restarting.h"

#include <string>

namespace tarn {

RS485DeviceStateRestarting* RS485DeviceStateRestarting::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateRestarting* const instance = new RS485DeviceStateRestarting();
    return instance;
}

RS485DeviceStateRestarting::RS485DeviceStateRestarting() : RS485DeviceStateStandIn(std::string()) {}

} // namespace tarn

#include "rs485/state/rs485_device_state_access_stop.h"

#include <string>

namespace tarn {

RS485DeviceStateAccessStop* RS485DeviceStateAccessStop::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateAccessStop* const instance = new RS485DeviceStateAccessStop();
    return instance;
}

RS485DeviceStateAccessStop::RS485DeviceStateAccessStop() : RS485DeviceStateStandIn(std::string()) {}

} // namespace tarn

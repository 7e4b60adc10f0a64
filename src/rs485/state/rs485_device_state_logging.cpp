#include "rs485/state/rs485_device_state_logging.h"

#include <string>

namespace tarn {

RS485DeviceStateLogging* RS485DeviceStateLogging::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateLogging* const instance = new RS485DeviceStateLogging();
    return instance;
}

RS485DeviceStateLogging::RS485DeviceStateLogging() : RS485DeviceStateStandIn(std::string()) {}

} // namespace tarn

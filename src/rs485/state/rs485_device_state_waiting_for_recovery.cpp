#include "rs485/state/rs485_device_state_waiting_for_recovery.h"

#include <string>

namespace tarn {

RS485DeviceStateWaitingForRecovery* RS485DeviceStateWaitingForRecovery::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateWaitingForRecovery* const instance = new RS485DeviceStateWaitingForRecovery();
    return instance;
}

RS485DeviceStateWaitingForRecovery::RS485DeviceStateWaitingForRecovery() : RS485DeviceStateStandIn(std::string()) {}

} // namespace tarn

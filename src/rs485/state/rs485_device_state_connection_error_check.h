#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// After failed exchanges: the device is polled until it answers again or the
// failures last long enough to stop access.
class RS485DeviceStateConnectionErrorCheck : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateConnectionErrorCheck* GetInstance();

private:
    RS485DeviceStateConnectionErrorCheck();
};

} // namespace tarn

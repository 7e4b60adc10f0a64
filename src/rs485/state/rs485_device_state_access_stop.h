#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// Access to the device is stopped after lasting failures.
class RS485DeviceStateAccessStop : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateAccessStop* GetInstance();

private:
    RS485DeviceStateAccessStop();
};

} // namespace tarn

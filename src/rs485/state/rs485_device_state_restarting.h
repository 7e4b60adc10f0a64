#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// The device restarts; it is left alone until it has had time to come up.
class RS485DeviceStateRestarting : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateRestarting* GetInstance();

private:
    RS485DeviceStateRestarting();
};

} // namespace tarn

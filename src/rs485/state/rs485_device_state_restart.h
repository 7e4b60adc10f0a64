#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// The device is asked to restart: its request carries the definition's
// operation of mode "Restart".
class RS485DeviceStateRestart : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateRestart* GetInstance();

private:
    RS485DeviceStateRestart();
};

} // namespace tarn

#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// One exchange tells whether the device answers.
class RS485DeviceStateConnectionCheck : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateConnectionCheck* GetInstance();

private:
    RS485DeviceStateConnectionCheck();
};

} // namespace tarn

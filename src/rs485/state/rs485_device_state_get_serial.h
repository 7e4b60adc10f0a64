#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// The device's serial number is read with the operation of mode "serial".
class RS485DeviceStateGetSerial : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateGetSerial* GetInstance();

private:
    RS485DeviceStateGetSerial();
};

} // namespace tarn

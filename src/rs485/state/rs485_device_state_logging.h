#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// The device is polled with its definition's logging operations.
class RS485DeviceStateLogging : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateLogging* GetInstance();

private:
    RS485DeviceStateLogging();
};

} // namespace tarn

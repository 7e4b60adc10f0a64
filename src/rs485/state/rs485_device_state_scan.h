#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// The device is looked for on its channel with the operation of mode "scan".
class RS485DeviceStateScan : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateScan* GetInstance();

private:
    RS485DeviceStateScan();
};

} // namespace tarn

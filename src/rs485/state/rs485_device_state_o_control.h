#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// The PCS is given a new output rate with the operations of mode "O-control".
class RS485DeviceStateOControl : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateOControl* GetInstance();

private:
    RS485DeviceStateOControl();
};

} // namespace tarn

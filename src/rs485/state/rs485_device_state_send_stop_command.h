#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// After a relay trip the PCS is told to stop with the operation of mode "Stop".
class RS485DeviceStateSendStopCommand : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateSendStopCommand* GetInstance();

private:
    RS485DeviceStateSendStopCommand();
};

} // namespace tarn

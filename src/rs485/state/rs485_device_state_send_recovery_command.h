#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// After a relay trip the PCS is told to run again: its request carries the
// definition's operation of mode "Restart".
class RS485DeviceStateSendRecoveryCommand : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateSendRecoveryCommand* GetInstance();

private:
    RS485DeviceStateSendRecoveryCommand();
};

} // namespace tarn

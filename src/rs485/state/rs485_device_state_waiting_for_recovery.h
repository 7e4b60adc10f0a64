#pragma once

#include "rs485/state/rs485_device_state_stand_in.h"

namespace tarn {

// After a relay trip the PCS waits until the trip is over.
class RS485DeviceStateWaitingForRecovery : public RS485DeviceStateStandIn
{
public:
    static RS485DeviceStateWaitingForRecovery* GetInstance();

private:
    RS485DeviceStateWaitingForRecovery();
};

} // namespace tarn

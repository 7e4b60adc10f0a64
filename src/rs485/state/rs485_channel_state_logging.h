#pragma once

#include "rs485/state/rs485_channel_state.h"

namespace tarn {

// The normal polling of a channel, until stopped; the channel feeds the
// summaries and registers its stop frames.
class RS485ChannelStateLogging : public RS485ChannelState
{
public:
    // WaitingForRecovery while a relay trip is in force, else Logging.
    RS485DeviceState* FirstDeviceState() override;
    bool IsLoggingState(RS485ChannelController& controller) override;
    bool IsChannelOperationActive(RS485ChannelController& controller) override;
};

} // namespace tarn

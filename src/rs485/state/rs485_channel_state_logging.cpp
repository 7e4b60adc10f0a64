#include "rs485/state/rs485_channel_state_logging.h"

#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/state/rs485_device_state_waiting_for_recovery.h"
#include "rs485/tarnwick_logger_state_manager.h"

namespace tarn {

RS485DeviceState* RS485ChannelStateLogging::FirstDeviceState()
{
    if (TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState() != 0) {
        return RS485DeviceStateWaitingForRecovery::GetInstance();
    }
    return RS485DeviceStateLogging::GetInstance();
}

bool RS485ChannelStateLogging::IsLoggingState(RS485ChannelController& controller)
{
    (void)controller;
    return true;
}

bool RS485ChannelStateLogging::IsChannelOperationActive(RS485ChannelController& controller)
{
    (void)controller;
    return true;
}

} // namespace tarn

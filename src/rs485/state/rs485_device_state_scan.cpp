#include "rs485/state/rs485_device_state_scan.h"

#include "device/definition_file_vocabulary.h"

namespace tarn {

RS485DeviceStateScan* RS485DeviceStateScan::GetInstance()
{
    // Created once and never destroyed, like every device state.
    static RS485DeviceStateScan* const instance = new RS485DeviceStateScan();
    return instance;
}

RS485DeviceStateScan::RS485DeviceStateScan() : RS485DeviceStateStandIn(kDevModeScan) {}

} // namespace tarn

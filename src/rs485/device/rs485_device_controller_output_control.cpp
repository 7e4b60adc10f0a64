// Output control and the backward-flow reaction of a device. Stand-in until
// the output-control states exist: no device ever needs output control and a
// backward-flow change moves no device.
#include "rs485/device/rs485_device_controller.h"

namespace tarn {

bool RS485DeviceController::NeedsOControlChange()
{
    return false;
}

void RS485DeviceController::ChangeOControlState() {}

void RS485DeviceController::OnBackwardFlowChanged() {}

} // namespace tarn

/*
 * Looks up the operation for the mode given at construction; a device without a definition gets a
 * null query.
 */
#include "rs485/state/rs485_device_state_stand_in.h"

#include "device/device_operation.h"
#include "rs485/device/rs485_device_controller.h"

namespace tarn {

std::shared_ptr<OperationInfo> RS485DeviceStateStandIn::MakeQuery(RS485DeviceController& device)
{
    const DeviceOperation* definition = device.GetDefinition();
    return definition == nullptr ? nullptr : definition->GetOperationInfoByMode(mode_);
}

} // namespace tarn

/*
 * Deletes the definition file named by the first parameter, answering 401 when DeviceFileUse
 * reports it as used and 500 when the deletion fails.
 */
#include "command/delete_device_config_command.h"

#include "command/device_file_use.h"
#include "common/constants.h"
#include "device/device_operation_factory.h"

namespace tarn {

const std::string DeleteDeviceConfigCommand::kTag = "DeleteDeviceConfigCommand";

SendReplyCommandPtr DeleteDeviceConfigCommand::Execute()
{
    const std::string name = GetParameters().Get(1);
    // Built anew for each command, so the check sees the settings in force now.
    if (DeviceFileUse().IsInUse(name))
        return CreateFailureReply(kResultCode401, "Can not be deleted because it is used");
    if (!DeviceOperationFactory::DeleteDeviceXml(name))
        return CreateFailureReply(kResultCode500, "Failed to delete. [" + name + "]");
    return CreateSuccessReply();
}

} // namespace tarn

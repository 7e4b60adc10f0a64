/*
 * Writes the request's RS485 device element to file, then restarts logging. A missing element or a
 * failed write answers FAILURE "500" and leaves logging as it was.
 */
#include "command/mod_device_request_command.h"

#include "command/logger_control_interface.h"
#include "common/constants.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation_factory.h"

namespace tarn {

const std::string ModDeviceRequestCommand::kTag = "ModDeviceRequestCommand";

SendReplyCommandPtr ModDeviceRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        const Poco::XML::Element* rs485 = FindRequestChild(kDevTagDevices);
        // The null test comes first, so the writer is not called without an element.
        if (rs485 == nullptr || !DeviceOperationFactory::WriteDeviceXml(XmlNode(nullptr, rs485), rs485))
            return CreateFailureReply(kResultCode500, "Could not write file.");
        control.StopLogging();
        control.StartLogging();
        return CreateSuccessReply();
    });
}

} // namespace tarn

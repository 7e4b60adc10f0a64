/*
 * Loads a named device definition and answers it as XML, trying the two definition loaders in
 * turn.
 */
#include "command/get_device_config_command.h"

#include "cloud/document/response_data_xml_element.h"
#include "common/constants.h"
#include "device/device_operation_factory.h"
#include "echonet/echonet_device_operation_factory.h"

namespace tarn {

const std::string GetDeviceConfigCommand::kTag = "GetDeviceConfigCommand";

SendReplyCommandPtr GetDeviceConfigCommand::Execute()
{
    const std::string name = GetParameters().Get(1);
    XmlNodePtr definition = DeviceOperationFactory::LoadDeviceXmlFile(name);
    // The ECHONET Lite loader is asked only when the RS485 loader returns nothing, so the failure
    // below means that neither could load the name.
    if (!definition)
        definition = EchonetDeviceOperationFactory::LoadDeviceXmlFile(name);
    if (!definition)
        return CreateFailureReply(kResultCode500, "Could not read file. [" + name + "]");
    return CreateSuccessReply(std::make_shared<ResponseDataXmlElement>(std::move(definition)));
}

} // namespace tarn

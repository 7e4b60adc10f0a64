/*
 * Stores the device definition carried by a request through the RS485 or the ECHONET Lite factory,
 * then stops and starts logging. Both failure replies are returned before the restart, so logging
 * is interrupted only after a successful write.
 */
#include "command/add_device_request_command.h"

#include "command/logger_control_interface.h"
#include "common/constants.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation_factory.h"
#include "echonet/echonet_device_operation_factory.h"

namespace tarn {

const std::string AddDeviceRequestCommand::kTag = "AddDeviceRequestCommand";

SendReplyCommandPtr AddDeviceRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        // With both elements given only the RS485 one is written.
        bool written = false;
        if (const Poco::XML::Element* rs485 = FindRequestChild(kDevTagDevices)) {
            // The element goes in twice, as a converted tree and in its original form. If this
            // write fails, the ECHONET Lite element is not tried.
            written = DeviceOperationFactory::WriteDeviceXml(XmlNode(nullptr, rs485), rs485);
        } else if (const Poco::XML::Element* echonet = FindRequestChild(kEchoDevTagRoot)) {
            written = EchonetDeviceOperationFactory::WriteDeviceXml(XmlNode(nullptr, echonet), echonet);
        } else {
            // Neither element is a direct child of the request data, so nothing has been written.
            return CreateBareFailureReply();
        }
        if (!written)
            return CreateFailureReply(kResultCode401, "Xml write error.");
        // The controllers load their definitions when logging starts.
        control.StopLogging();
        control.StartLogging();
        return CreateSuccessReply();
    });
}

} // namespace tarn

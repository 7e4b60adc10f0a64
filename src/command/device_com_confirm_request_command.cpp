/*
 * Has LoggingManager check the devices and lists the connected ones as numbered records in the
 * reply. When none is connected, the reply is still a success, with no records in it.
 */
#include "command/device_com_confirm_request_command.h"

#include "acquisition/logging_manager.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "rs485/device/rs485_device_connection_result.h"

#include <Poco/Format.h>

#include <memory>
#include <vector>

namespace tarn {
namespace {

const std::string kNotCompleted = "The setting has not been completed.";

} // namespace

SendReplyCommandPtr DeviceComConfirmRequestCommand::Execute()
{
    if (SystemSettingXmlManager::GetInstance()->GetCloudState() == SystemSettingXmlManager::kCloudStateNoDevice)
        return CreateFailureReply(kResultCode401, kNotCompleted);
    std::vector<std::shared_ptr<RS485DeviceConnectionResult>> results;
    LoggingManager::GetInstance()->ConfirmDeviceCommunication(results);
    auto responseData = std::make_shared<ResponseDataElement>();
    int x = 0;
    for (const auto& result : results) {
        if (!result || !result->IsConnected())
            continue;
        const std::string device = Poco::format("%02d_%02d", result->GetChannelNumber(), result->GetAddress());
        // The number rises only for devices that are listed, so it has no gaps: if channel 1
        // address 5 and channel 2 address 12 are connected and one between them is not, the
        // records are "01_05" with 1 and "02_12" with 2.
        responseData->AddChild(std::make_shared<RecordDataElement>(device, ++x));
    }
    return CreateSuccessReply(responseData);
}

} // namespace tarn

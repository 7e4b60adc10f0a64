/*
 * Forwards the request's data to the cloud, waits for the result and returns the cloud's data in
 * the reply. The cloud state is tested before the request data, so outside the ready state even a
 * request without data is answered with success.
 */
#include "command/device_change_request_command.h"

#include "cloud/document/xml_node_data_element.h"
#include "cloud/send_request_result.h"
#include "cloud/server_send_manager.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

namespace tarn {

const std::string DeviceChangeRequestCommand::kTag = "DeviceChangeRequestCommand";

namespace {

const std::string kInvalidParameter = "Invalid request parameter";
const std::string kSendFailed = "Send RelocateDevice failed.";

} // namespace

SendReplyCommandPtr DeviceChangeRequestCommand::Execute()
{
    if (SystemSettingXmlManager::GetInstance()->GetCloudState() != SystemSettingXmlManager::kCloudStateReady)
        return CreateSuccessReply();
    // Nothing to pass on.
    if (GetRequestData() == nullptr)
        return CreateFailureReply(kResultCode400, kInvalidParameter);
    // Blocks until the shared queue has worked through the requests ahead and this one, so the
    // command must not run on that queue's worker.
    const SendRequestResultPtr sent =
        ServerSendManager::GetInstance()->SendRelocateDevice(std::make_shared<XmlNode>(nullptr, GetRequestData())).get();
    if (!sent || !sent->IsSuccess()) {
        LoggerLog::Error(kTag, kSendFailed);
        return CreateFailureReply(kResultCode500, kSendFailed);
    }
    std::shared_ptr<const XmlNode> responseData = sent->GetResponseData();
    // The cloud may accept the request without returning data; that is still a success, and the
    // reply carries none.
    if (!responseData)
        return CreateSuccessReply();
    return CreateSuccessReply(std::make_shared<XmlNodeDataElement>(std::move(responseData)));
}

} // namespace tarn

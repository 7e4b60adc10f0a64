/*
 * Reads the current settings as an XML tree and hands that tree to the reply as its response data,
 * or answers "500" when there is none.
 */
#include "command/send_config_request_command.h"

#include "cloud/document/response_data_xml_element.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

namespace tarn {

const std::string SendConfigRequestCommand::kTag = "SendConfigRequestCommand";

namespace {

const std::string kReadFailed = "Read SystemSetting.xml failed.";

} // namespace

SendReplyCommandPtr SendConfigRequestCommand::Execute()
{
    XmlNodePtr tree = SystemSettingXmlManager::LoadCurrentSettingNode();
    if (!tree) {
        LoggerLog::Debug(kTag, kReadFailed);
        return CreateFailureReply(kResultCode500, kReadFailed);
    }
    // The tree is moved into the response element, so it must not be used here afterwards.
    return CreateSuccessReply(std::make_shared<ResponseDataXmlElement>(std::move(tree)));
}

} // namespace tarn

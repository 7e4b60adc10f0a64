/*
 * Answers the cloud state held by the settings manager, as decimal text.
 */
#include "command/get_logger_state_request_command.h"

#include "config/system_setting_xml_manager.h"

namespace tarn {

SendReplyCommandPtr GetLoggerStateRequestCommand::Execute()
{
    return CreateValueReply(std::to_string(SystemSettingXmlManager::GetInstance()->GetCloudState()));
}

} // namespace tarn

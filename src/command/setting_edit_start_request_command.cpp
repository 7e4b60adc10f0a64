/*
 * Opens an edit by answering the current settings tree and setting the editing flag through the
 * logger control. The flag is set only once the tree has been loaded.
 */
#include "command/setting_edit_start_request_command.h"

#include "cloud/document/response_data_xml_element.h"
#include "command/logger_control_interface.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

namespace tarn {

const std::string SettingEditStartRequestCommand::kTag = "SettingEditStartRequestCommand";

SendReplyCommandPtr SettingEditStartRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        XmlNodePtr tree = SystemSettingXmlManager::LoadCurrentSettingNode();
        if (!tree) {
            LoggerLog::Debug(kTag, "Could not load SystemSetting.xml");
            return CreateBareFailureReply();
        }
        // Takes over the tree, which must not be used afterwards; an exception here leaves the
        // flag untouched.
        SendReplyCommandPtr reply = CreateSuccessReply(std::make_shared<ResponseDataXmlElement>(std::move(tree)));
        // An edit already open is no obstacle.
        control.SetEditing(true);
        return reply;
    });
}

} // namespace tarn

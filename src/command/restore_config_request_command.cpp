#include "command/restore_config_request_command.h"

#include "cloud/send_request_result.h"
#include "cloud/server_send_manager.h"
#include "command/logger_control_interface.h"
#include "common/constants.h"
#include "common/time_util.h"
#include "config/system_setting_xml_manager.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "log/logger_log.h"

namespace tarn {

const std::string RestoreConfigRequestCommand::kTag = "RestoreConfigRequestCommand";

namespace {

const std::string kInvalidParameter = "Invalid request parameter";
const std::string kReplaceFailed = "ReplaceConfig command failed.";
const std::string kLoadFailed = "Could not load receive SystemSetting.xml";

// Makes the tree the settings in force and saves it, stamped with the box's
// attributes. When the save fails the file's settings are put back in force.
bool TakeOver(SystemSettingXmlManager& settings, XmlNodePtr tree)
{
    SystemSettingXmlManager::EditLock edit = settings.LockForEdit();
    const SystemSettingXmlManager::ModelPtr before = settings.GetModel();
    if (settings.LoadFromXmlNodeAndSave(std::move(tree), true, true))
        return true;
    if (settings.GetModel() != before)
        settings.Load();
    return false;
}

} // namespace

SendReplyCommandPtr RestoreConfigRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) { return Run(control); });
}

SendReplyCommandPtr RestoreConfigRequestCommand::Run(LoggerControlInterface& control)
{
    const CommandParameters parameters = GetParameters();
    const std::string plantId = parameters.Get(1);
    const std::string loggerId = parameters.Get(2);
    const std::string url = parameters.Get(3);
    LoggerLog::Debug(kTag, "PlantId[" + plantId + "] LoggerId[" + loggerId + "] SeverUrl[" + url + "]");
    if (plantId.empty() || loggerId.empty() || url.empty())
        return CreateFailureReply(kResultCode400, kInvalidParameter);

    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const SendRequestResultPtr sent =
        ServerSendManager::GetInstance()->SendReplaceConfig(plantId, loggerId, settings->GetLoggerSerial(), url).get();
    if (!sent || !sent->IsSuccess()) {
        LoggerLog::Warn(kTag, kReplaceFailed);
        return CreateFailureReply(kResultCode500, kReplaceFailed);
    }
    // The zone in force before the cloud's settings replace it.
    const std::string oldZone = settings->GetTimezone();
    SystemSettingXmlManager scratch;
    // The live settings are changed only when both steps succeed: histories,
    // logging and the version report stay as they were otherwise.
    if (!scratch.LoadFromXmlNode(sent->GetResponseData(kCloudResponseLoggerPath))
        || !TakeOver(*settings, sent->GetResponseData(kCloudResponseLoggerPath))) {
        LoggerLog::Warn(kTag, kLoadFailed);
        return CreateFailureReply(kResultCode500, kLoadFailed);
    }
    if (!OCHistoryDatabase::GetInstance()->DeleteAllOCHistory())
        LoggerLog::Debug(kTag, "Delete Output Conytol History failed.");
    if (!ORHistoryDatabase::GetInstance()->DeleteAllORHistory())
        LoggerLog::Debug(kTag, "Delete OVGR,UPR,RPR History failed.");
    control.SendApplicationVersion(std::string(), std::string(), std::string());
    control.RunPostCloudCooperationScript();
    control.StopLogging();
    // The cloud's settings wholly in force, as after an edit: their time
    // zone and their valid-time windows.
    const std::string newZone = settings->GetTimezone();
    if (newZone != oldZone && !TimeUtil::SetTimezone(newZone))
        LoggerLog::Warn(kTag, "Change time zone failed. [" + oldZone + "] to [" + newZone + "]");
    settings->NotifyGeneralInForce();
    control.StartLogging();
    return CreateSuccessReply();
}

} // namespace tarn

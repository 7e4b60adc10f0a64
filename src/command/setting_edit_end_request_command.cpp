/*
 * Puts edited plant settings into force and closes the edit. Execute obtains the logger control
 * and Run does the work: load the candidate into a local manager, exchange it with the cloud if it
 * asks for cooperation, save the result, then stop logging, reload the shared manager and start
 * logging again. The local manager writes the file and the shared one reads it back, so the save
 * has to come before the reload. Values taken from the old settings at the start decide which side
 * effects follow.
 */
#include "command/setting_edit_end_request_command.h"

#include "cloud/send_request_result.h"
#include "cloud/server_send_manager.h"
#include "command/logger_control_interface.h"
#include "common/constants.h"
#include "common/time_util.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_general.h"
#include "database/oc_history_database.h"
#include "log/logger_log.h"

namespace tarn {

const std::string SettingEditEndRequestCommand::kTag = "SettingEditEndRequestCommand";

namespace {

const std::string kNoLoggerTag = "Load SystemSetting.xml failed. logger tag not found.";
const std::string kLoadFailed = "Load SystemSetting.xml failed.";
const std::string kSendFailed = "Send SystemSetting.xml to server failed.";
const std::string kNoResponseSetting = "Response SystemSetting.xml is not included in the response";
const std::string kSaveFailed = "Save SystemSetting.xml failed.";

// True when the settings hold a self-consumption control that is switched off.
bool HasDisabledSelfConsumptionControl(const SystemSettingXmlManager::Model& settings)
{
    const XmlDataGeneral* general = settings.GetGeneral().get();
    if (general == nullptr || general->GetSelfConsumptionControl() == nullptr)
        return false;
    // Any value other than 1 counts as switched off; settings without the control have already
    // answered false.
    return general->GetSelfConsumptionControl()->GetEnabled() != 1;
}

} // namespace

SendReplyCommandPtr SettingEditEndRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) { return Run(control); });
}

SendReplyCommandPtr SettingEditEndRequestCommand::Run(LoggerControlInterface& control)
{
    const auto fail = [this](const std::string& code, const std::string& message) {
        LoggerLog::Error(kTag, message);
        return CreateFailureReply(code, message);
    };
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    // The settings in force before this command, read once.
    const SystemSettingXmlManager::ModelPtr before = settings->GetModel();
    // Both are compared with the new settings later: the state tells whether this edit newly joins
    // the cloud, the zone whether the system's zone must change.
    const int cloudState = before->GetCloudState();
    const std::string oldZone = before->GetTimezone();

    if (GetRequestData() != nullptr) {
        const Poco::XML::Element* logger = FindRequestChild(SystemSettingXmlManager::kRootName);
        if (logger == nullptr)
            return fail(kResultCode400, kNoLoggerTag);
        SystemSettingXmlManager scratch;
        if (!scratch.LoadFromXmlNode(std::make_shared<XmlNode>(nullptr, logger)))
            return fail(kResultCode400, kLoadFailed);
        XmlNodePtr candidate = std::make_shared<XmlNode>(nullptr, logger);
        // The stamp follows the trial load, so scratch takes it up only with the second load,
        // under the edit lock.
        SystemSettingXmlManager::UpdateLoggerAttributes(candidate.get(), true);

        // Without cooperation the stamped candidate itself is saved; otherwise the cloud's answer
        // replaces it below.
        XmlNodePtr result = candidate;
        bool joiningCloud = false;
        const std::shared_ptr<const XmlDataGeneral> general = scratch.GetGeneral();
        if (general && general->IsCloudCooperation()) {
            // The exchange comes before the edit lock is taken, so a slow answer does not hold up
            // other edits.
            const SendRequestResultPtr sent =
                ServerSendManager::GetInstance()->SendReceiveConfigNode(candidate, general->GetServerUrl()).get();
            if (!sent || !sent->IsSuccess())
                return fail(kResultCode500, kSendFailed);
            // A box whose state was ready before counts as joined already, so it gets neither the
            // script nor the version message below.
            joiningCloud = cloudState != SystemSettingXmlManager::kCloudStateReady;
            result = sent->GetResponseData(kCloudResponseLoggerPath);
        }
        if (!result)
            return fail(kResultCode500, kNoResponseSetting);
        {
            // Under the plant settings' edit lock, so that no automatic edit
            // writes the file in between.
            SystemSettingXmlManager::EditLock edit = settings->LockForEdit();
            // Saving what did not load would write the candidate instead of
            // the cloud's answer.
            if (!scratch.LoadFromXmlNode(result))
                return fail(kResultCode500, kLoadFailed);
            if (!scratch.Save())
                return fail(kResultCode500, kSaveFailed);
        }
        // Judged by the old settings, not the new ones; a failed delete is only logged and does
        // not stop the command.
        if (HasDisabledSelfConsumptionControl(*before) && !OCHistoryDatabase::GetInstance()->DeleteAllOCHistory())
            LoggerLog::Debug(kTag, "Delete Output Conytol History failed.");
        if (joiningCloud)
            control.RunPostCloudCooperationScript();
        control.StopLogging();
        const std::string newZone = scratch.GetTimezone();
        // An unchanged zone skips the call, and a failed change is only a warning, so the new
        // settings still come into force.
        if (newZone != oldZone && !TimeUtil::SetTimezone(newZone))
            LoggerLog::Warn(kTag, "Change time zone failed. [" + oldZone + "] to [" + newZone + "]");
        // The outcome is kept instead of returned at once, because logging was stopped above and
        // must start again even when the reload fails.
        const bool reloaded = settings->Load();
        control.StartLogging();
        // The file is saved but not in force: the edit stays open.
        if (!reloaded)
            return fail(kResultCode500, kLoadFailed);
        if (joiningCloud)
            control.SendApplicationVersion(std::string(), std::string(), std::string());
    }
    // Reached only without request data or after a successful reload; each failure above returns
    // first.
    control.SetEditing(false);
    return CreateSuccessReply();
}

} // namespace tarn

/*
 * Exchanges the plant settings with the cloud and acts on the answer. SyncSystemSetting sends the
 * settings, waits for the reply, and passes its logger node to TakeOver, which loads, saves and
 * puts the new settings in force under one edit lock. Only after that do the optional version
 * report and device-file download run, outside the lock, and their failures do not change the
 * result.
 */
#include "cloud/cloud_sync_controller.h"

#include "cloud/send_request_result.h"
#include "cloud/server_send_manager.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "common/time_util.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "config/sftp_util.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

namespace tarn {

const std::string CloudSyncController::kTag = "CloudSyncController";

CloudSyncController::CloudSyncController() = default;

CloudSyncController::~CloudSyncController() = default;

bool CloudSyncController::SyncSystemSetting(bool downloadDeviceXml, bool sendApplicationVersion)
{
    // get() blocks until the send has finished. The result pointer itself may be null, so it is
    // tested before IsSuccess.
    const SendRequestResultPtr result = ServerSendManager::GetInstance()->SendReceiveConfig().get();
    if (!result || !result->IsSuccess()) {
        LoggerLog::Error(kTag, "Send SystemSetting.xml to server failed.");
        return false;
    }
    XmlNodePtr logger = result->GetResponseData(kCloudResponseLoggerPath);
    if (!logger) {
        LoggerLog::Error(kTag, "responseData(SystemSetting.xml) is not included in the response.");
        return false;
    }
    // A refused or unsaved answer ends the sync here, so neither the version report nor the
    // download runs.
    if (!TakeOver(std::move(logger)))
        return false;
    if (sendApplicationVersion)
        SendApplicationVersion(std::string(), std::string(), std::string());
    if (downloadDeviceXml)
        DownloadDeviceXml();
    return true;
}

bool CloudSyncController::TakeOver(XmlNodePtr logger)
{
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    // Applied and written as one edit: no other edit comes in between.
    SystemSettingXmlManager::EditLock edit = settings->LockForEdit();
    // Has to be read before LoadFromXmlNode replaces the settings, or the comparison below would
    // find no change.
    const std::string oldZone = settings->GetTimezone();
    if (!settings->LoadFromXmlNode(std::move(logger))) {
        LoggerLog::Error(kTag, "SystemSetting.xml Load error.");
        return false;
    }
    // Saving comes before the time zone change and the notification, so both are skipped when the
    // file could not be written.
    if (!settings->Save()) {
        LoggerLog::Error(kTag, "SystemSetting.xml write error.");
        return false;
    }
    // The cloud's settings wholly in force, as after an edit: their time
    // zone and their valid-time windows.
    const std::string newZone = settings->GetTimezone();
    // The system zone is set only when it differs from the old one. A failure is just a warning:
    // the settings are already saved, and TakeOver still returns true.
    if (newZone != oldZone && !TimeUtil::SetTimezone(newZone))
        LoggerLog::Warn(kTag, "Change time zone failed. [" + oldZone + "] to [" + newZone + "]");
    // Runs with the edit lock still held, as edit lives until the function returns.
    settings->NotifyGeneralInForce();
    return true;
}

void CloudSyncController::DownloadDeviceXml()
{
    LoggerLog::Info(kTag, "Download device xml from server...");
    const std::string remote = LoggerSettingXmlManager::GetInstance()->GetFirstUpdateSFTPDeviceXmlPath();
    const std::string local = FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/";
    // The first success returns at once. After three failures the log holds three Error lines and
    // the method simply ends, so the caller learns nothing of it.
    for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
        if (SftpUtil::GetAll(remote, local)) {
            LoggerLog::Info(kTag, "Download device xml from server... SUCCESS");
            return;
        }
        LoggerLog::Error(kTag, "Download DeviceXml faild. [" + remote + "]");
    }
}

bool CloudSyncController::SendApplicationVersion(const std::string& status, const std::string& id,
                                                 const std::string& detail)
{
    // With the cloud unavailable there is nothing to send, which counts as success and not as a
    // failure.
    if (!SystemSettingXmlManager::GetInstance()->IsCloudAvailable())
        return true;
    const SendRequestResultPtr result =
        ServerSendManager::GetInstance()->SendUpdateApplicationResponse(status, id, detail).get();
    if (!result || !result->IsSuccess()) {
        LoggerLog::Error(kTag, "Send application version failed.");
        return false;
    }
    return true;
}

} // namespace tarn

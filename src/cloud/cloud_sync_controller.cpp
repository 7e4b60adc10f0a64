#include "cloud/cloud_sync_controller.h"

#include "log/logger_log.h"

namespace tarn {

const std::string CloudSyncController::kTag = "CloudSyncController";

CloudSyncController::CloudSyncController() = default;

CloudSyncController::~CloudSyncController() = default;

bool CloudSyncController::SyncSystemSetting(bool /*downloadDeviceXml*/, bool /*sendApplicationVersion*/)
{
    // Without a cloud link the send cannot succeed.
    LoggerLog::Error(kTag, "Send SystemSetting.xml to server failed.");
    return false;
}

bool CloudSyncController::SendApplicationVersion(const std::string& status, const std::string& id,
                                                 const std::string& detail)
{
    // Without a cloud link there is nothing to send, which is no failure.
    LoggerLog::Info(kTag, "Application version not sent, cloud link not usable. status[" + status + "] id[" + id +
                              "] detail[" + detail + "]");
    return true;
}

} // namespace tarn

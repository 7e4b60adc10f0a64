#pragma once

#include "common/xml_node.h"

#include <string>

namespace tarn {

// Synchronises the plant settings with the cloud and reports software
// versions. Owned by the application object; both operations block the
// calling thread until the cloud has answered.
class CloudSyncController
{
public:
    static const std::string kTag; // "CloudSyncController"
    // Device-definition downloads tried in a row, without a pause.
    static constexpr int kDownloadAttempts = 3;

    CloudSyncController();
    virtual ~CloudSyncController();

    CloudSyncController(const CloudSyncController&) = delete;
    CloudSyncController& operator=(const CloudSyncController&) = delete;

    // Sends the current plant settings and takes over the cloud's answer;
    // true once that answer was applied and saved, whatever the version
    // report (sendApplicationVersion) and the device-definition download
    // (downloadDeviceXml) that follow give.
    bool SyncSystemSetting(bool downloadDeviceXml, bool sendApplicationVersion);
    // "UpdateApplicationResponse" with the three texts; true when nothing had
    // to be sent or the cloud answered "SUCCESS".
    bool SendApplicationVersion(const std::string& status, const std::string& id, const std::string& detail);

private:
    // Applies the cloud's settings and writes them; false with an Error line.
    bool TakeOver(XmlNodePtr logger);
    // Fetches the device-definition files; failures are logged only.
    void DownloadDeviceXml();
};

} // namespace tarn

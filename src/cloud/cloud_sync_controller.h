#pragma once

#include <string>

namespace tarn {

// Synchronises the plant settings with the cloud and reports software
// versions. Owned by the application object; both operations block the
// calling thread until the cloud has answered.
class CloudSyncController
{
public:
    static const std::string kTag; // "CloudSyncController"

    CloudSyncController();
    virtual ~CloudSyncController();

    CloudSyncController(const CloudSyncController&) = delete;
    CloudSyncController& operator=(const CloudSyncController&) = delete;

    // Sends the current plant settings and takes over the cloud's answer;
    // true once that answer was applied and saved.
    bool SyncSystemSetting(bool downloadDeviceXml, bool sendApplicationVersion);
    // "UpdateApplicationResponse" with the three texts; true when nothing had
    // to be sent or the cloud answered "SUCCESS".
    bool SendApplicationVersion(const std::string& status, const std::string& id, const std::string& detail);
};

} // namespace tarn

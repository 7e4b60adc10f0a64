#pragma once

#include <string>

namespace tarn {

// What the commands need of the application object (logging start and stop,
// the reboot, the settings-edit flag, the version report and the
// post-cooperation script). The application object sits above the
// commands, so it implements this and installs itself at start
// (ReceiveRequestCommand::SetLoggerControl).
class LoggerControlInterface
{
public:
    virtual ~LoggerControlInterface() = default;

    virtual void StartLogging() = 0;
    virtual void StopLogging() = 0;
    // Stops logging and has the watchdog daemon reboot the box.
    virtual void Reboot() = 0;
    virtual void SetEditing(bool editing) = 0;
    virtual bool IsEditing() const = 0;
    // Reports the installed versions to the cloud; true when sent or when
    // the cloud link is not usable.
    virtual bool SendApplicationVersion(const std::string& status, const std::string& id,
                                        const std::string& detail) = 0;
    // Runs the box's script for a logger that has just joined the cloud.
    virtual void RunPostCloudCooperationScript() = 0;
};

} // namespace tarn

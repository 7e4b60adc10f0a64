#pragma once

namespace tarn {

// What the commands need of the application object (logging start and stop,
// the reboot, the settings-edit flag). The application object sits above the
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
};

} // namespace tarn

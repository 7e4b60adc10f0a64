/*
 * Touches one file periodically from a Poco timer. Start reads the settings, makes the file's
 * directory and starts the timer; each tick then creates the file or renews its times; Stop ends
 * the timer and drops it. A non-null timer_ is what marks the watchdog as running, and it is used
 * without a lock, so Start, Stop and GetPeriodicInterval must not overlap.
 */
#include "app/watchdog.h"

#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <limits>
#include <string>

namespace tarn {
namespace {

const std::string kTag = "Watchdog";
const long kFirstDelayMs = 100;
const int kDefaultIntervalSeconds = 30;

// The interval in milliseconds. Below one second the timer would touch once
// and let the daemon reboot the box, so the default applies.
long IntervalMs(int seconds)
{
    if (seconds < 1) {
        LoggerLog::Warn(kTag, "WatchdogFileUpdateInterval value is out of range. [" + std::to_string(seconds) +
                                  "] using [" + std::to_string(kDefaultIntervalSeconds) + "]");
        seconds = kDefaultIntervalSeconds;
    }
    // Widened before multiplying: 3000000 seconds give 3000000000 ms, too much for a 32-bit int.
    // Where long has 32 bits the result is capped at 2147483647.
    long long ms = static_cast<long long>(seconds) * 1000;
    return static_cast<long>(std::min<long long>(ms, std::numeric_limits<long>::max()));
}

} // namespace

Watchdog::~Watchdog()
{
    Stop();
}

void Watchdog::Start()
{
    if (timer_) {
        LoggerLog::Warn(kTag, "Watchdog already started.");
        return;
    }
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    std::string path = settings->GetTarnwickWatchdogFilePath();
    FileUtil::CreateDirectory(FileUtil::GetParentDirectory(path), true);
    long interval = IntervalMs(settings->GetWatchdogFileUpdateInterval());
    // The interval is fixed here, so a changed setting counts only after Stop and a new Start. The
    // path, in contrast, is read again at each tick, though its directory is created only in
    // Start.
    timer_ = std::make_unique<Poco::Timer>(kFirstDelayMs, interval);
    try {
        timer_->start(Poco::TimerCallback<Watchdog>(*this, &Watchdog::OnTimer));
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Start Watchdog failed [" + e.displayText() + "]");
        // Without the reset a later Start would be turned away as already started.
        timer_.reset();
        return;
    }
    LoggerLog::Debug(kTag, "Set Watchdog interval [" + std::to_string(interval) + "] file path[" + path + "]");
}

void Watchdog::Stop()
{
    if (!timer_)
        return;
    // Poco lets a running callback finish before stop returns, so calling Stop from within OnTimer
    // would deadlock.
    timer_->stop();
    timer_.reset();
}

void Watchdog::OnTimer(Poco::Timer&)
{
    std::string path = LoggerSettingXmlManager::GetInstance()->GetTarnwickWatchdogFilePath();
    // As the touch tool does: create when missing, else set both times to now.
    try {
        Poco::File file(path);
        // createFile leaves an existing file as it is and just returns false, so the next line is
        // what renews the time. A failed touch is logged and the next tick tries again.
        file.createFile();
        file.setLastModified(Poco::Timestamp());
    } catch (const Poco::Exception& e) {
        LoggerLog::Debug(kTag, "status [" + std::to_string(e.code()) + "] [/usr/bin/touch \"" + path + "\"]");
    }
}

long Watchdog::GetPeriodicInterval() const
{
    return timer_ ? timer_->getPeriodicInterval() : 0;
}

} // namespace tarn

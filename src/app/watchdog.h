#pragma once

#include <Poco/Timer.h>

#include <memory>

namespace tarn {

// Keeps the watchdog daemon's check file fresh: touches the file of the
// logger setting TarnwickWatchdogFilePath 100 ms after Start and then every
// WatchdogFileUpdateInterval seconds, on the timer's own thread.
class Watchdog
{
public:
    Watchdog() = default;
    // Stops the timer, waiting for a touch in progress.
    virtual ~Watchdog();

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Start();
    // Ends the touching; the destructor does the same.
    void Stop();
    // The timer callback: one touch.
    void OnTimer(Poco::Timer& timer);

    // The touch period in milliseconds; 0 while stopped.
    long GetPeriodicInterval() const;

private:
    std::unique_ptr<Poco::Timer> timer_;
};

} // namespace tarn

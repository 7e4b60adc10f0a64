#pragma once

#include "common/time_stamp.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;
class DiDoController;

// Builds and runs the controllers that talk to the plant while logging runs
// (one per RS485 channel, the ECHONET Lite controller, the contact
// controller) and starts and stops them as a whole. No thread of its own:
// every operation runs on its caller's thread.
class LoggingManager
{
public:
    static const std::string kTag; // "LoggingManager"

    static LoggingManager* GetInstance();
    virtual ~LoggingManager();

    LoggingManager(const LoggingManager&) = delete;
    LoggingManager& operator=(const LoggingManager&) = delete;

    // Returns at once when logging is already started.
    void StartLogging();
    // A call while stopped does nothing.
    void StopLogging();
    // The PCS reboot sequence of the self-consumption setting; run while
    // logging is stopped.
    void RebootDeviceSelfConsumption();
    // Passes a backward-flow change to every RS485 channel controller; false
    // when logging is not started.
    bool NotifyBackwardFlowChange();
    // Asks the controller of the channel to restart the PCS at the RS485
    // address; false when logging is not started or no such device runs.
    bool RestartPcs(int channelNumber, int address);

    // Every device writes its communication error rates for the period that
    // ends at the time; the summary timer calls it after each summary.
    void WriteErrorRate(const TimeStampPtr& time);

    bool IsStarted() const;

private:
    friend class SingletonHolder<LoggingManager>;
    LoggingManager();

    std::atomic<bool> started_{false};
    // Guards the controllers; held only to swap them, never while one stops.
    std::mutex mutex_;
    std::unique_ptr<DiDoController> didoController_;
};

} // namespace tarn

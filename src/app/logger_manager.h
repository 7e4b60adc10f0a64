#pragma once

#include "app/runtime/request.h"
#include "command/logger_control_interface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
class ThreadPool;
class Timer;
} // namespace Poco

namespace tarn {

template <typename T>
class SingletonHolder;
class Channel;
class CloudSyncController;
class LoggerServer;
class Watchdog;

// The application object: starts the process-wide services at boot, waits
// for an orderly stop and performs it, and offers the services that commands
// use (logging start and stop, reboot, the editing flag, the version report,
// the post-cooperation script, the job queue).
//
// Run, Stop and the start-up helpers run on the main thread. StartLogging,
// StopLogging, Reboot and Stop exclude each other (one lock held for the
// whole of each); the other public operations may be called from any thread.
class LoggerManager : public LoggerControlInterface
{
public:
    static const std::string kTag;                 // "LoggerManager"
    static const std::string kRebootProgram;       // kBoxKillall, "/usr/bin/killall" below the box root
    static constexpr long kFlushIntervalMs = 300000;
    static constexpr unsigned int kWaitStepMs = 500;
    static constexpr int kPostScriptTries = 3;

    static LoggerManager* GetInstance();
    ~LoggerManager() override;

    LoggerManager(const LoggerManager&) = delete;
    LoggerManager& operator=(const LoggerManager&) = delete;

    // Records an orderly stop request; async-signal-safe (one lock-free
    // store), so the stop-signal handler calls it. The main thread's wait
    // loop in Run performs the stop.
    static void RequestStop();
    static bool IsStopRequested();

    // The start-up sequence, then the wait loop until an orderly stop has
    // been performed. False when the plant settings do not load (nothing is
    // started then); true after the stop, and at once when already running.
    bool Run();
    void Stop();

    void StartLogging() override;
    void StopLogging() override;
    // Stops logging, runs the PCS reboot sequence and asks the watchdog
    // daemon to reboot the box. The process runs on until the reboot.
    void Reboot() override;

    void SetEditing(bool editing) override;
    bool IsEditing() const override;
    // True once a reboot sequence has begun.
    bool IsRebooting() const;
    bool IsRunning() const;

    // Queues a job on the one-worker job channel, which takes over the
    // reference; a null request is ignored.
    void EnqueueJob(Request::Ptr request);

    bool SendApplicationVersion(const std::string& status, const std::string& id,
                                const std::string& detail) override;
    // Sends the plant settings to the cloud without the download and the
    // version report.
    bool SendSystemSetting();
    // Runs the script of PostCloudCooperationScriptPath, up to 3 times until
    // it exits with 0.
    void RunPostCloudCooperationScript() override;
    // Error-rate log, raw-data log, then the main log.
    void FlushLogs();

    // Applies the first-load copy of the plant settings when there is one,
    // then deletes it; true when a copy was present.
    bool LoadFirstSystemSetting();
    // Reports the outcome of a software update from the box's status files.
    void CheckBootStatus();
    // Deletes the day databases dated 90 or more days before today.
    void DeleteExpiredData();

    void StartServer();
    void KillServer();
    void StartWatchdog();
    void StopWatchdog();
    void StartSelfConsumptionControl();

    // The flush timer's callback.
    void OnTimer(Poco::Timer& timer);

private:
    friend class SingletonHolder<LoggerManager>;
    LoggerManager();

    void StartLoggingLocked();
    void StopLoggingLocked();
    void SyncSystemSettingAtStart();
    // Removes what the atomic file writer left in the settings and
    // device-definition folders when a run died between writing a
    // temporary copy and renaming it (a settings copy holds the SFTP
    // password).
    void RemoveStaleTemporaryFiles();
    void StartFlushTimer();
    // The update-failed branch of the boot-status check.
    void ReportFailedUpdate(const std::string& bootStatusPath);

    std::unique_ptr<LoggerServer> server_;
    std::unique_ptr<Watchdog> watchdog_;
    std::unique_ptr<CloudSyncController> cloudSync_;
    std::unique_ptr<Channel> jobChannel_;
    // The summary-log sends alone: their wait before the upload must not
    // hold back the error and contact sends of jobChannel_.
    std::unique_ptr<Channel> summaryChannel_;
    std::unique_ptr<Poco::ThreadPool> flushTimerPool_;
    std::unique_ptr<Poco::Timer> flushTimer_;
    std::atomic<bool> running_{false};
    std::atomic<bool> editing_{false};
    std::atomic<bool> rebooting_{false};
    // Set by Stop: logging is not started again behind the orderly stop.
    bool stopping_ = false;
    std::mutex lifecycleMutex_;

    static std::atomic<bool> stopRequested_;
};

} // namespace tarn

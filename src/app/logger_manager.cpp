#include "app/logger_manager.h"

#include "acquisition/error_data_resending_manager.h"
#include "acquisition/logger_job_queue.h"
#include "acquisition/logging_manager.h"
#include "acquisition/self_consumption_control.h"
#include "acquisition/summary_manager.h"
#include "acquisition/vaild_time_manager.h"
#include "app/runtime/channel.h"
#include "app/runtime/singleton.h"
#include "app/system_error_manager.h"
#include "app/watchdog.h"
#include "cloud/cloud_sync_controller.h"
#include "cloud/oc_history_send_manager.h"
#include "cloud/server_send_manager.h"
#include "command/receive_request_command.h"
#include "command/transfer_path_check.h"
#include "common/allocator_bounds.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "common/process_runner.h"
#include "common/string_util.h"
#include "common/xml_node.h"
#include "config/file_replacement.h"
#include "config/logger_setting_hooks.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/status_log_data_base.h"
#include "database/summary_database.h"
#include "http/logger_server.h"
#include "log/error_rate_log.h"
#include "log/logger_log.h"
#include "log/raw_data_log.h"
#include "rs485/tarnwick_logger_state_manager.h"

#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <utility>
#include <vector>

namespace tarn {

const std::string LoggerManager::kTag = "LoggerManager";
const std::string LoggerManager::kRebootProgram = kBoxKillall;

std::atomic<bool> LoggerManager::stopRequested_{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is written by a signal handler");

namespace {

const std::vector<std::string> kRebootArgs = {kBoxKillallSignal, kBoxWatchdogDaemon};
const std::string kUpdateMarker = "update";
const std::string kStatusRestartAfterUpdate = "2";
const std::string kStatusUpdateFailed = "3";
// How long the stop waits for the cloud to take the status rows held.
constexpr long kHeldRowSendBoundMs = 15000;

std::vector<std::string> ReadLines(const std::string& path)
{
    return StringUtil::Split(StringUtil::Trim(StringUtil::ReadFile(path)), '\n');
}

} // namespace

LoggerManager* LoggerManager::GetInstance()
{
    return SingletonHolder<LoggerManager>::Get();
}

LoggerManager::LoggerManager()
{
    // The folders and logs read the logger settings through these hooks.
    LoggerSettingHooks::Install();
    cloudSync_ = std::make_unique<CloudSyncController>();
    jobChannel_ = std::make_unique<Channel>(1);
    jobChannel_->Start();
    summaryChannel_ = std::make_unique<Channel>(1);
    summaryChannel_->Start();
    // The error and status reports below queue their cloud sends here.
    LoggerJobQueue::SetEnqueuer([this](Request::Ptr request) { EnqueueJob(std::move(request)); });
    // The main log's set-up is the first use of the logger settings, which
    // loads (or writes) LoggerSetting.xml.
    LoggerLog::Init();
    RawDataLog::Init();
    ErrorRateLog::Init();
    // The commands reach logging, the reboot and the edit flag through this.
    ReceiveRequestCommand::SetLoggerControl(this);
}

LoggerManager::~LoggerManager()
{
    ReceiveRequestCommand::SetLoggerControl(nullptr);
    LoggerJobQueue::SetEnqueuer(nullptr);
    if (flushTimer_)
        flushTimer_->stop();
    flushTimer_.reset();
    flushTimerPool_.reset();
    server_.reset();
    watchdog_.reset();
    cloudSync_.reset();
    summaryChannel_.reset();
    jobChannel_.reset();
}

void LoggerManager::RequestStop()
{
    stopRequested_.store(true, std::memory_order_relaxed);
}

bool LoggerManager::IsStopRequested()
{
    return stopRequested_.load(std::memory_order_relaxed);
}

bool LoggerManager::Run()
{
    if (running_.exchange(true))
        return true;
    LoggerLog::Info(kTag, "Start AppVer:" + kAppVersion);
    // Both reach back into this object (error jobs), so they are connected
    // only now that it exists.
    SystemErrorManager::InstallHook();
    VaildTimeManager::ConnectToSettings();
    // Self-consumption control reads the relay-trip state from its start on.
    TarnwickLoggerStateManager::InstallBackwardFlowStateProvider();
    // The automatic plant-settings edits reach the cloud through these.
    auto sendRelocate = [](const std::vector<std::string>& devices) {
        SendRequestResultPtr result = ServerSendManager::GetInstance()->SendRelocateDeviceList(devices).get();
        return result && result->IsSuccess();
    };
    SystemSettingXmlManager::SetCloudSenders([this] { return SendSystemSetting(); }, sendRelocate);
    // The summary-log sender runs its sends on a channel of their own: the
    // wait before each upload would hold the error and contact sends queued
    // behind it. The output-control history goes only while self-consumption
    // control is on.
    ServerSendManager::GetInstance()->SetJobQueue([this](Request::Ptr job) {
        if (job)
            summaryChannel_->Enqueue(std::move(job));
    });
    // Status rows the store could not take at the stop go to the cloud.
    StatusLogDataBase::GetInstance()->SetHeldRowSender(
        [] { ErrorDataResendingManager::GetInstance()->SendHeldRows(kHeldRowSendBoundMs); });
    OCHistorySendManager::SetControlEnabledReader(
        [] { return SelfConsumptionControl::GetInstance()->IsSelfConsumptionControlEnabled(); });

    RemoveStaleTemporaryFiles();
    bool first = LoadFirstSystemSetting();

    LoggerLog::Info(kTag, "Load SystemSetting.xml");
    if (!SystemSettingXmlManager::GetInstance()->Load()) {
        LoggerLog::Error(kTag, "Start: Load SystemSetting.xml failed.");
        // The process ends next: the reason must reach the file.
        FlushLogs();
        return false;
    }

    SyncSystemSettingAtStart();

    if (!FileUtil::GetInstance()->CheckSdCard())
        SystemErrorManager::GetInstance()->DetectSDCardError();

    if (!first)
        CheckBootStatus();
    DeleteExpiredData();

    StartServer();
    StartWatchdog();
    StartSelfConsumptionControl();
    StartLogging();

    StartFlushTimer();
    FlushLogs();

    while (running_.load()) {
        Poco::Thread::sleep(kWaitStepMs);
        if (IsStopRequested())
            Stop();
    }
    return true;
}

void LoggerManager::RemoveStaleTemporaryFiles()
{
    // Nothing else writes these folders yet in this run.
    FileUtil* files = FileUtil::GetInstance();
    XmlNode::RemoveStaleTempFiles(files->GetSettingsXmlDirectory());
    XmlNode::RemoveStaleTempFiles(files->GetDeviceXmlDirectory());
    // A transfer cut by the end of the last run leaves its temporary beside
    // its destination, which lies in one of the transfer folders; a folder
    // download's lies beside the definition folder.
    for (const std::string& folder : TransferPathCheck::AllowedFolders())
        FileReplacement::RemoveLeftovers(folder, true);
    FileReplacement::RemoveLeftovers(FileUtil::GetParentDirectory(files->GetDeviceXmlDirectory()), false);
}

void LoggerManager::SyncSystemSettingAtStart()
{
    if (!SystemSettingXmlManager::GetInstance()->MustSendSystemSetting())
        return;
    LoggerLog::Info(kTag, "Send SystemSetting.xml to HVCS...");
    bool ok = cloudSync_->SyncSystemSetting(true, true);
    LoggerLog::Info(kTag, std::string("Send SystemSetting.xml to HVCS   result [") + (ok ? "1" : "0") + "]");
}

void LoggerManager::StartFlushTimer()
{
    if (flushTimer_)
        return;
    // The timer runs until the process ends, so it gets a thread of its own:
    // a busy thread of the library's default pool would hold up the exit
    // while that pool is torn down.
    flushTimerPool_ = std::make_unique<Poco::ThreadPool>(1, 1);
    flushTimer_ = std::make_unique<Poco::Timer>(kFlushIntervalMs, kFlushIntervalMs);
    flushTimer_->start(Poco::TimerCallback<LoggerManager>(*this, &LoggerManager::OnTimer), Poco::Thread::PRIO_NORMAL,
                       *flushTimerPool_);
}

void LoggerManager::Stop()
{
    // A transfer may hang until its limit, a box tool (a network script on a
    // dead link) for good: each group ends now, a transfer leaving its
    // destination as it was, so that the server's stop need not wait for them.
    ProcessRunner::EndGroupedRuns();
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        stopping_ = true;
        StopLoggingLocked();
        StopWatchdog();
    }
    // Outside the lock: stopping the server waits for its request threads,
    // which may be waiting for the lock in a command.
    KillServer();
    running_.store(false);
    ErrorRateLog::Flush();
    RawDataLog::Flush();
    LoggerLog::Info(kTag, "Kill");
    LoggerLog::FlushLogs();
}

void LoggerManager::StartLogging()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (stopping_) {
        LoggerLog::Warn(kTag, "StartLogging ignored: the logger is stopping.");
        return;
    }
    StartLoggingLocked();
    // What the stopped controllers and their threads held is free now.
    AllocatorBounds::GiveBack();
}

void LoggerManager::StopLogging()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    StopLoggingLocked();
    AllocatorBounds::GiveBack();
}

void LoggerManager::StartLoggingLocked()
{
    int minutes = SystemSettingXmlManager::GetInstance()->GetSummaryPeriodMinutes();
    LoggerLog::Info(kTag, "StartLogging. Summary interval [" + std::to_string(minutes) + "]");
    SummaryManager::GetInstance()->StartSummary(minutes);
    LoggingManager::GetInstance()->StartLogging();
    ServerSendManager::GetInstance()->Start();
    ErrorDataResendingManager::GetInstance()->Start();
}

void LoggerManager::StopLoggingLocked()
{
    LoggerLog::Info(kTag, "StopLogging");
    ErrorDataResendingManager::GetInstance()->Stop();
    ServerSendManager::GetInstance()->Stop();
    // The final summary runs while the controllers still deliver values.
    SummaryManager::GetInstance()->StopSummary();
    LoggingManager::GetInstance()->StopLogging();
}

void LoggerManager::Reboot()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    LoggerLog::Info(kTag, "reboot sequence start.");
    rebooting_.store(true);
    StopLoggingLocked();
    LoggingManager::GetInstance()->RebootDeviceSelfConsumption();
    LoggerLog::Info(kTag, "System reboot...");
    std::string program = FileUtil::BoxPath(kRebootProgram);
    int rc = ProcessRunner::RunUntilStop(program, kRebootArgs);
    if (rc != 0)
        LoggerLog::Error(kTag, "Reboot request failed. [" + program + "] result[" + std::to_string(rc) + "]");
}

void LoggerManager::SetEditing(bool editing)
{
    editing_.store(editing);
}

bool LoggerManager::IsEditing() const
{
    return editing_.load();
}

bool LoggerManager::IsRebooting() const
{
    return rebooting_.load();
}

bool LoggerManager::IsRunning() const
{
    return running_.load();
}

void LoggerManager::EnqueueJob(Request::Ptr request)
{
    if (!request)
        return;
    jobChannel_->Enqueue(std::move(request));
}

bool LoggerManager::SendApplicationVersion(const std::string& status, const std::string& id,
                                           const std::string& detail)
{
    return cloudSync_->SendApplicationVersion(status, id, detail);
}

bool LoggerManager::SendSystemSetting()
{
    return cloudSync_->SyncSystemSetting(false, false);
}

void LoggerManager::RunPostCloudCooperationScript()
{
    std::string path = LoggerSettingXmlManager::GetInstance()->GetPostCloudCooperationScriptPath();
    if (path.empty()) {
        LoggerLog::Info(kTag, "Post cloud cooperation script is not set.");
        return;
    }
    // The path is run as one program, never read by a shell. Named by path
    // it runs in a group of its own, which the orderly stop ends: a script
    // that hangs must not hold the stop (a bare name is looked up on PATH).
    const bool grouped = path.find('/') != std::string::npos;
    for (int attempt = 0; attempt < kPostScriptTries; ++attempt) {
        int rc = grouped ? ProcessRunner::RunUntilStop(path, {}) : ProcessRunner::Run(path, {});
        LoggerLog::Info(kTag, "Post cloud cooperation script [" + path + "] result[" + std::to_string(rc) + "]");
        if (rc == 0 || rc == ProcessRunner::kEnded)
            break;
    }
}

void LoggerManager::FlushLogs()
{
    ErrorRateLog::Flush();
    RawDataLog::Flush();
    LoggerLog::FlushLogs();
}

bool LoggerManager::LoadFirstSystemSetting()
{
    std::string path = LoggerSettingXmlManager::GetInstance()->GetFirstLoadSystemSettingXmlPath();
    if (!FileUtil::Exists(path))
        return false;

    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    LoggerLog::Info(kTag, "Load first SystemSetting.xml start.");
    XmlNodePtr tree = SystemSettingXmlManager::LoadSystemSettingXmlNode(path);
    if (!tree) {
        LoggerLog::Warn(kTag, "Failed to read the file to be read at the initial startup. [" + path + "]");
    } else {
        LoggerLog::Info(kTag, "Load first SystemSetting.xml Success.");
        if (!settings->LoadFromXmlNodeAndSave(std::move(tree), true, true))
            LoggerLog::Warn(kTag, "Failed to read the file to be read at the initial startup. Format error. [" +
                                      path + "]");
        else
            LoggerLog::Info(kTag, "Update SystemSetting.xml Succes.");
    }

    if (settings->MustSendSystemSetting()) {
        LoggerLog::Info(kTag, "Send SystemSetting.xml to cloud.");
        if (!cloudSync_->SyncSystemSetting(true, true)) {
            LoggerLog::Warn(kTag, "Could not send SystemSetting.xml to the cloud.");
        } else {
            LoggerLog::Info(kTag, "Send SystemSetting.xml to cloud Success.");
            RunPostCloudCooperationScript();
        }
    }

    if (FileUtil::DeleteFile(path, false))
        LoggerLog::Info(kTag, "Delete first load SystemSetting.xml Success.");
    else
        LoggerLog::Warn(kTag, "Delete first load SystemSetting.xml failed. [" + path + "]");
    return true;
}

void LoggerManager::CheckBootStatus()
{
    LoggerLog::Info(kTag, "Check is normal start.");
    std::string bootStatusPath = LoggerSettingXmlManager::GetInstance()->GetLoggerBootStatusFilePath();
    if (!FileUtil::Exists(bootStatusPath)) {
        SystemErrorManager::GetInstance()->DetectAbnormalRestart();
        return;
    }

    std::vector<std::string> lines = ReadLines(bootStatusPath);
    if (lines.size() < 2 || lines[0].empty()) {
        ReportFailedUpdate(bootStatusPath);
        return;
    }
    if (lines[0] == kUpdateMarker) {
        LoggerLog::Info(kTag, "Detect restart after update.");
        cloudSync_->SendApplicationVersion(kStatusRestartAfterUpdate, lines[1], "");
    }
    FileUtil::DeleteFile(bootStatusPath, false);
}

void LoggerManager::ReportFailedUpdate(const std::string& bootStatusPath)
{
    std::string failedPath = LoggerSettingXmlManager::GetInstance()->GetIsUpdateFailedFilePath();
    if (!FileUtil::Exists(failedPath)) {
        LoggerLog::Fatal(kTag, "Fatal: update_failed file not exist.");
        FileUtil::DeleteFile(bootStatusPath, false);
        SystemErrorManager::GetInstance()->DetectAbnormalRestart();
        return;
    }

    LoggerLog::Info(kTag, "Detect logger update failed.");
    std::vector<std::string> failed = ReadLines(failedPath);
    if (failed.empty()) {
        LoggerLog::Fatal(kTag, "Fatal: Invalid format failed_status");
        FileUtil::DeleteFile(bootStatusPath, false);
        SystemErrorManager::GetInstance()->DetectAbnormalRestart();
        return;
    }
    cloudSync_->SendApplicationVersion(kStatusUpdateFailed, failed[0], failed.size() > 1 ? failed[1] : "");
    FileUtil::DeleteFile(failedPath, false);
    FileUtil::DeleteFile(bootStatusPath, false);
}

void LoggerManager::DeleteExpiredData()
{
    LoggerLog::Info(kTag, "Delete DB after specified period.");
    SummaryDatabase::GetInstance()->DeleteOldDatabase();
    StatusLogDataBase::GetInstance()->DeleteOldDatabase();
}

void LoggerManager::StartServer()
{
    if (server_)
        return;
    LoggerLog::Info(kTag, "StartServer");
    server_ = std::make_unique<LoggerServer>();
    server_->Start();
}

void LoggerManager::KillServer()
{
    if (!server_)
        return;
    LoggerLog::Info(kTag, "KillServer");
    server_->Stop();
    server_.reset();
}

void LoggerManager::StartWatchdog()
{
    if (watchdog_)
        return;
    LoggerLog::Info(kTag, "StartWatchdog");
    watchdog_ = std::make_unique<Watchdog>();
    watchdog_->Start();
}

void LoggerManager::StopWatchdog()
{
    if (!watchdog_)
        return;
    LoggerLog::Info(kTag, "StopWatchdog");
    watchdog_->Stop();
    watchdog_.reset();
}

void LoggerManager::StartSelfConsumptionControl()
{
    SelfConsumptionControl::GetInstance()->InitSelfConsumptionControl();
}

void LoggerManager::OnTimer(Poco::Timer& /*timer*/)
{
    FlushLogs();
}

} // namespace tarn

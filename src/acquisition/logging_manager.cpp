#include "acquisition/logging_manager.h"

#include "acquisition/summary_manager.h"
#include "app/runtime/singleton.h"
#include "echonet/echonet_channel_controller.h"
#include "log/logger_log.h"
#include "rs485/contact/di_do_controller.h"
#include "rs485/tarnwick_logger_state_manager.h"

#include <utility>

namespace tarn {

const std::string LoggingManager::kTag = "LoggingManager";

LoggingManager* LoggingManager::GetInstance()
{
    return SingletonHolder<LoggingManager>::Get();
}

LoggingManager::LoggingManager()
{
    // The summary timer lies below this library and reaches it through the hook.
    SummaryManager::GetInstance()->SetErrorRateWriter(
        [](const TimeStampPtr& time) { LoggingManager::GetInstance()->WriteErrorRate(time); });
    // The backward-flow state lies below this class and reaches it through
    // the listener.
    TarnwickLoggerStateManager::SetBackwardFlowChangeListener([this] { return NotifyBackwardFlowChange(); });
}

LoggingManager::~LoggingManager()
{
    TarnwickLoggerStateManager::SetBackwardFlowChangeListener(nullptr);
    StopLogging();
}

void LoggingManager::StartLogging()
{
    if (started_.exchange(true))
        return;
    LoggerLog::Debug(kTag, "StartLogging");
    auto echonet = std::make_shared<EchonetChannelController>();
    echonet->Start();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        echonetController_ = echonet;
    }
    // The contact controller starts last, after the channel controllers.
    auto controller = std::make_unique<DiDoController>();
    controller->Start();
    std::lock_guard<std::mutex> lock(mutex_);
    didoController_ = std::move(controller);
}

void LoggingManager::StopLogging()
{
    if (!started_.exchange(false))
        return;
    LoggerLog::Debug(kTag, "StopLogging");
    std::shared_ptr<EchonetChannelController> echonet;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        echonet = std::move(echonetController_);
    }
    if (echonet) {
        echonet->Stop();
        echonet.reset();
    }
    std::unique_ptr<DiDoController> controller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controller = std::move(didoController_);
    }
    if (controller)
        controller->Stop();
}

void LoggingManager::RebootDeviceSelfConsumption()
{
    LoggerLog::Debug(kTag, "RebootDeviceSelfConsumption");
}

bool LoggingManager::NotifyBackwardFlowChange()
{
    // No channel controller exists yet to pass the change to.
    return false;
}

void LoggingManager::WriteErrorRate(const TimeStampPtr& time)
{
    if (auto echonet = GetEchonetController())
        echonet->WriteErrorRate(time);
}

bool LoggingManager::WriteEchonetDevice(const std::map<std::string, std::string>& parameters)
{
    auto echonet = GetEchonetController();
    return echonet && echonet->WriteEchonetDevice(parameters);
}

std::string LoggingManager::ReadEchonetDevice(const std::map<std::string, std::string>& parameters)
{
    auto echonet = GetEchonetController();
    return echonet ? echonet->ReadEchonetDevice(parameters) : std::string();
}

std::shared_ptr<EchonetChannelController> LoggingManager::GetEchonetController()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return echonetController_;
}

bool LoggingManager::RestartPcs(int channelNumber, int address)
{
    // No channel controller exists yet to ask.
    LoggerLog::Debug(kTag, "RestartPcs channel[" + std::to_string(channelNumber) + "] address[" +
                               std::to_string(address) + "]");
    return false;
}

bool LoggingManager::IsStarted() const
{
    return started_.load();
}

} // namespace tarn

#include "acquisition/logging_manager.h"

#include "acquisition/summary_manager.h"
#include "app/runtime/singleton.h"
#include "echonet/echonet_channel_controller.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel_list.h"
#include "log/logger_log.h"
#include "rs485/contact/di_do_controller.h"
#include "rs485/device/rs485_device_serial_result.h"
#include "rs485/logging_info_channel.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/state/rs485_channel_state_logging.h"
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
    auto channels = StartRS485Channels();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rs485Controllers_ = std::move(channels);
    }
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

std::shared_ptr<LoggingManager::RS485ControllerList> LoggingManager::StartRS485Channels()
{
    const auto channelList = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channelList)
        return nullptr;
    auto controllers = std::make_shared<RS485ControllerList>();
    // Once for all channels: each channel adds its own frames after this.
    RS485ChannelController::ResetStopCommands();
    for (const auto& channel : channelList->GetChannelList()) {
        if (!channel)
            continue;
        std::unique_ptr<LoggingInfoChannel> record = LoggingInfoChannel::CreateFromXmlDataChannel(*channel);
        if (!record || record->GetDevices().empty())
            continue;
        auto controller = std::make_shared<RS485ChannelController>(std::move(record));
        controller->SetChannelState(std::make_unique<RS485ChannelStateLogging>());
        controller->Start();
        controllers->push_back(std::move(controller));
    }
    return controllers;
}

void LoggingManager::StopLogging()
{
    if (!started_.exchange(false))
        return;
    LoggerLog::Debug(kTag, "StopLogging");
    std::shared_ptr<RS485ControllerList> channels;
    std::shared_ptr<EchonetChannelController> echonet;
    std::unique_ptr<DiDoController> controller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels = std::move(rs485Controllers_);
        echonet = std::move(echonetController_);
        controller = std::move(didoController_);
    }
    if (channels) {
        for (const auto& channel : *channels)
            channel->Stop();
    }
    if (echonet) {
        echonet->Stop();
        echonet.reset();
    }
    if (controller)
        controller->Stop();
}

std::shared_ptr<LoggingManager::RS485ControllerList> LoggingManager::GetRS485ChannelControllers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rs485Controllers_;
}

void LoggingManager::RebootDeviceSelfConsumption()
{
    LoggerLog::Debug(kTag, "RebootDeviceSelfConsumption");
}

bool LoggingManager::NotifyBackwardFlowChange()
{
    const auto channels = GetRS485ChannelControllers();
    if (!channels || !started_)
        return false;
    for (const auto& channel : *channels)
        channel->NotifyBackwardFlowChanged();
    return true;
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

void LoggingManager::ConfirmDeviceCommunication(std::vector<std::shared_ptr<RS485DeviceConnectionResult>>&)
{
}

std::shared_ptr<RS485DeviceSerialResult> LoggingManager::GetSerialFromDevice(const std::map<std::string, std::string>&)
{
    return std::make_shared<RS485DeviceSerialResult>("", 4);
}

std::shared_ptr<ByteDataHolder> LoggingManager::SendDeviceCommand(int, int, const unsigned char*, int)
{
    return nullptr;
}

std::shared_ptr<RS485DeviceScanInfo> LoggingManager::GetDeviceConnectionInfo(const std::map<std::string, std::string>&)
{
    return nullptr;
}

bool LoggingManager::IsStarted() const
{
    return started_.load();
}

} // namespace tarn

/*
 * Starts and stops the RS485, ECHONET and contact controllers as one group, and runs one-off
 * device operations on temporary controllers of their own. Starting builds the controllers from
 * the channel settings and publishes them under mutex_; the operations on running controllers take
 * a shared copy under that lock and work on it unlocked. One-off operations take a future from a
 * channel state, hand the state to a controller, wait up to a deadline and stop the controller.
 * The reboot sequence publishes its controllers in the same list but leaves started_ false.
 * lifecycleMutex_ keeps start, stop and reboot apart.
 */
#include "acquisition/logging_manager.h"

#include "acquisition/self_consumption_control.h"
#include "acquisition/summary_manager.h"
#include "app/runtime/singleton.h"
#include "common/byte_data_holder.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_list.h"
#include "config/xml_data_general.h"
#include "database/status_log_data_base.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation.h"
#include "device/device_operation_factory.h"
#include "echonet/echonet_channel_controller.h"
#include "log/logger_log.h"
#include "rs485/contact/di_do_controller.h"
#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/device/rs485_device_serial_result.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/logging_info_channel.h"
#include "rs485/rs485_access_request.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/rs485_send_command_request.h"
#include "rs485/state/rs485_channel_state_connection_check.h"
#include "rs485/state/rs485_channel_state_get_serial.h"
#include "rs485/state/rs485_channel_state_logging.h"
#include "rs485/state/rs485_channel_state_reboot.h"
#include "rs485/state/rs485_channel_state_scan.h"
#include "rs485/tarnwick_logger_state_manager.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

namespace tarn {

const std::string LoggingManager::kTag = "LoggingManager";

namespace {

using Clock = std::chrono::steady_clock;
using Parameters = std::map<std::string, std::string>;

std::string Bracketed(int value)
{
    return "[" + std::to_string(value) + "]";
}

// A missing name gives the empty text, so the definition lookups below run with an empty field
// instead of failing on an absent key.
std::string ParameterOf(const Parameters& parameters, const std::string& name)
{
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// Whether the future holds its value by the deadline.
template <typename T>
bool ReadyBy(std::future<T>& future, Clock::time_point deadline)
{
    // Waiting on a future without a shared state is undefined, hence the check of valid() first.
    // With a deadline already past, a value that is there still counts as ready, so a loop over
    // several futures collects the late entries too.
    return future.valid() && future.wait_until(deadline) == std::future_status::ready;
}

using RecordMaker = std::unique_ptr<LoggingInfoChannel> (*)(const XmlDataChannel&);

// The channel records of the settings that hold a device, in settings order.
std::vector<std::unique_ptr<LoggingInfoChannel>> ChannelRecords(const XmlDataChannelList& channelList,
                                                                RecordMaker make)
{
    std::vector<std::unique_ptr<LoggingInfoChannel>> records;
    for (const auto& channel : channelList.GetChannelList()) {
        if (!channel)
            continue;
        std::unique_ptr<LoggingInfoChannel> record = make(*channel);
        // The maker may return nothing, or a record without devices; neither gets a controller.
        if (record && !record->GetDevices().empty())
            records.push_back(std::move(record));
    }
    return records;
}

// A temporary controller in its one-off mode, started.
std::shared_ptr<RS485ChannelController> StartOneOff(std::unique_ptr<LoggingInfoChannel> record,
                                                    std::unique_ptr<RS485ChannelState> state)
{
    // The state is moved into the controller here, so a caller that wants its result must take the
    // future from the state before this call. The state is set before Start, so the controller
    // never starts without it.
    auto controller = std::make_shared<RS485ChannelController>(std::move(record));
    controller->SetChannelState(std::move(state));
    controller->Start();
    return controller;
}

// One raw frame in flight. The exchange points into the copied block and
// reports here, so both stay alive until it has reported, also when the
// caller has stopped waiting; the job channel reports every request once,
// run or discarded.
class InFlightCommand : public RS485SendCommandRequest
{
public:
    static std::future<Result> Post(RS485ChannelController& controller, int address,
                                    std::unique_ptr<DeviceComProcessAccessData> block)
    {
        // The constructor is private, so that Post is the one way to make a command; make_shared
        // could not reach it.
        std::shared_ptr<InFlightCommand> command(new InFlightCommand(address, std::move(block)));
        // The object now owns itself. This reference keeps it alive once Post has returned and its
        // local pointer is gone.
        command->self_ = command;
        std::future<Result> future = command->GetFuture();
        RS485AccessRequest* request = command->CreateAccessRequest();
        // The request gets a pointer into block_, not into the caller's data. The block belongs to
        // the command and therefore lives as long as the exchange may use it.
        request->SetAccessData(command->block_->GetData(), command->block_->GetLength());
        controller.EnqueueRequest(request);
        return future;
    }

    void OnResponse(int status, const unsigned char* reply, size_t received) override
    {
        // The base class handles the reply while self_ still holds the object. Moving self_ into a
        // local then ends the self-ownership, and the object may be destroyed as that local goes
        // out of scope.
        RS485SendCommandRequest::OnResponse(status, reply, received);
        // The last reference may go here; nothing of this object is used after.
        std::shared_ptr<InFlightCommand> last = std::move(self_);
    }

private:
    InFlightCommand(int address, std::unique_ptr<DeviceComProcessAccessData> block)
        : RS485SendCommandRequest(address), block_(std::move(block))
    {
    }

    std::unique_ptr<DeviceComProcessAccessData> block_;
    // Set in Post and given up in OnResponse. It is a deliberate cycle: without the report the
    // object would never be released.
    std::shared_ptr<InFlightCommand> self_;
};

} // namespace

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
    // The listener captured this, so it is taken out before the controllers are stopped and the
    // members go.
    TarnwickLoggerStateManager::SetBackwardFlowChangeListener(nullptr);
    StopLogging();
}

void LoggingManager::StartLogging()
{
    const auto channelList = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channelList)
        return;
    // Held for the whole start, so a stop or a reboot sequence called meanwhile waits until all
    // controllers are up. The check of started_ has to come after it, or two callers could both
    // find logging stopped and build two sets.
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    if (started_)
        return;
    LoggerLog::Debug(kTag, "StartLogging");
    // Built and started in a local list and swapped in afterwards, because starting controllers
    // under mutex_ would block every reader of the list for that time.
    auto channels = StartRS485Channels(*channelList);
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        didoController_ = std::move(controller);
    }
    // Set last: the RS485 list is already visible before this, but RestartPcs and
    // NotifyBackwardFlowChange go on returning false until the whole group runs.
    started_ = true;
}

std::shared_ptr<LoggingManager::RS485ControllerList> LoggingManager::StartRS485Channels(
    const XmlDataChannelList& channelList)
{
    auto controllers = std::make_shared<RS485ControllerList>();
    // Once for all channels: each channel adds its own frames after this.
    RS485ChannelController::ResetStopCommands();
    for (auto& record : ChannelRecords(channelList, &LoggingInfoChannel::CreateFromXmlDataChannel)) {
        auto controller = std::make_shared<RS485ChannelController>(std::move(record));
        // The state goes in before Start, as in StartOneOff, but this controller is kept in the
        // list and polls until StopLoggingLocked stops it.
        controller->SetChannelState(std::make_unique<RS485ChannelStateLogging>());
        controllers->push_back(controller);
        controller->Start();
    }
    return controllers;
}

void LoggingManager::StopLogging()
{
    // Taken here and not in StopLoggingLocked, because the reboot sequence calls that method while
    // it already holds this mutex, and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    StopLoggingLocked();
    // The reports of the stopped controllers are all in: the rows the status
    // log could not take yet go in now, or are named as not written.
    StatusLogDataBase::GetInstance()->WriteHeldRows();
}

void LoggingManager::StopLoggingLocked()
{
    std::shared_ptr<RS485ControllerList> channels;
    std::shared_ptr<EchonetChannelController> echonet;
    std::unique_ptr<DiDoController> controller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving leaves the members empty, so the getters return nothing from here on, and a
        // second stop finds three empty pointers, logs nothing and stops nothing.
        channels = std::move(rs485Controllers_);
        echonet = std::move(echonetController_);
        controller = std::move(didoController_);
        // Cleared in the same locked step as the swap and before any controller stops, so that new
        // restart requests and flow changes are refused while the stops below are still going on.
        started_ = false;
    }
    if (channels || echonet || controller)
        LoggerLog::Debug(kTag, "StopLogging");
    // Outside the lock: a contact thread inside NotifyBackwardFlowChange
    // still gets its copy while the contact controller waits for it. A
    // command holding a copy keeps its controller until it is done.
    if (channels) {
        for (const auto& channel : *channels)
            channel->Stop();
    }
    if (echonet)
        echonet->Stop();
    if (controller)
        controller->Stop();
}

std::shared_ptr<LoggingManager::RS485ControllerList> LoggingManager::GetRS485ChannelControllers()
{
    // The lock covers just the copy of the pointer. The copy keeps the list and its controllers
    // alive for the caller even if a stop swaps the member out right after.
    std::lock_guard<std::mutex> lock(mutex_);
    return rs485Controllers_;
}

std::shared_ptr<EchonetChannelController> LoggingManager::GetEchonetController()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return echonetController_;
}

void LoggingManager::ConfirmDeviceCommunication(std::vector<std::shared_ptr<RS485DeviceConnectionResult>>& results)
{
    const auto channelList = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channelList)
        return;
    struct Check
    {
        std::shared_ptr<RS485ChannelController> controller;
        std::future<RS485ChannelConnectionResult::Value> future;
    };
    std::vector<Check> checks;
    // Every channel checks at the same time.
    for (auto& record : ChannelRecords(*channelList, &LoggingInfoChannel::CreateFromXmlDataChannel)) {
        auto state = std::make_unique<RS485ChannelStateConnectionCheck>();
        Check check;
        // Taken while the state is still here; the next line moves it into the controller.
        check.future = state->GetResult()->GetFuture();
        check.controller = StartOneOff(std::move(record), std::move(state));
        checks.push_back(std::move(check));
    }
    const int waitMs = GetOperationWaitLimit();
    // One deadline for all channels, set after the last one has started. With the default limit of
    // 120 s, three silent channels cost about 120 s together and not 360 s, since the time spent
    // on the first counts for the others as well.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (Check& check : checks) {
        if (ReadyBy(check.future, deadline)) {
            // A result that arrives but is empty adds no entries for its channel.
            if (const auto list = check.future.get())
                results.insert(results.end(), list->begin(), list->end());
            continue;
        }
        // The controller's own device list supplies the addresses here, so the caller gets an
        // entry for each device even though the check gave no answer.
        const int channel = check.controller->GetChannelNumber();
        LoggerLog::Warn(kTag, "ConfirmDeviceCommunication timeout. channel" + Bracketed(channel) + " wait" +
                                  Bracketed(waitMs));
        // A channel without an answer in time reports its devices as not connected.
        for (const auto& device : *check.controller->GetDeviceControllers())
            results.push_back(std::make_shared<RS485DeviceConnectionResult>(channel, device->GetAddress(), false));
    }
    // Stopped only after every result is in, so the time a stop takes is not lost from the
    // deadline the other channels share.
    for (const Check& check : checks)
        check.controller->Stop();
}

std::shared_ptr<RS485DeviceSerialResult> LoggingManager::GetSerialFromDevice(const Parameters& parameters)
{
    // The definition, its serial command and the record are checked in turn before a controller is
    // started, so a request that cannot work returns its status without touching the line.
    const auto definition = DeviceOperationFactory::GetInstance()->GetDeviceOperation(
        ParameterOf(parameters, kParamManufacture), ParameterOf(parameters, kParamModelName),
        ParameterOf(parameters, kParamModelVersion));
    if (!definition) {
        LoggerLog::Debug(kTag, "GetSerialFromDevice DeviceOperation could not create.");
        return std::make_shared<RS485DeviceSerialResult>("", RS485DeviceSerialResult::kStatusNoDefinition);
    }
    if (!definition->GetOperationInfoByMode(kDevModeSerial)) {
        LoggerLog::Debug(kTag, "GetSerialFromDevice Serial comannd not support.");
        return std::make_shared<RS485DeviceSerialResult>("", RS485DeviceSerialResult::kStatusNotSupported);
    }
    std::unique_ptr<LoggingInfoChannel> record = LoggingInfoChannel::CreateFromParameters(parameters, definition);
    // Parameters from which no record can be made give the same status as an unknown definition;
    // only the log line tells the two apart.
    if (!record) {
        LoggerLog::Debug(kTag, "GetSerialFromDevice LoggingInfoChannel could not create.");
        return std::make_shared<RS485DeviceSerialResult>("", RS485DeviceSerialResult::kStatusNoDefinition);
    }
    auto state = std::make_unique<RS485ChannelStateGetSerial>();
    auto future = state->GetResult()->GetFuture();
    const auto controller = StartOneOff(std::move(record), std::move(state));
    const int waitMs = GetOperationWaitLimit();
    std::shared_ptr<RS485DeviceSerialResult> result;
    if (ReadyBy(future, Clock::now() + std::chrono::milliseconds(waitMs)))
        result = future.get();
    else
        LoggerLog::Warn(kTag, "GetSerialFromDevice timeout. wait" + Bracketed(waitMs));
    // Reached after a timeout too, so the temporary controller does not go on running once the
    // caller has its answer.
    controller->Stop();
    // A timeout and an answer without a result both end as kStatusNoResult, so the caller never
    // gets an empty pointer.
    return result ? result : std::make_shared<RS485DeviceSerialResult>("", RS485DeviceSerialResult::kStatusNoResult);
}

std::shared_ptr<ByteDataHolder> LoggingManager::SendDeviceCommand(int channelNumber, int address,
                                                                  const unsigned char* data, int length)
{
    // Works on a copy of the list: a stop during the wait below cannot destroy the channel that is
    // in use here.
    const auto channels = GetRS485ChannelControllers();
    if (!channels)
        return nullptr;
    for (const auto& channel : *channels) {
        if (channel->GetChannelNumber() != channelNumber)
            continue;
        for (const auto& device : *channel->GetDeviceControllers()) {
            if (device->GetAddress() != address)
                continue;
            // The frame is written into a clone, which leaves the channel's own access data as it
            // is for polling.
            std::unique_ptr<DeviceComProcessAccessData> block = channel->CloneAccessData();
            // Data the block does not accept ends the call before anything is queued.
            if (!block->SetCommandData(address, data, length))
                return nullptr;
            // Between two polling cycles, on the channel's own worker.
            auto future = InFlightCommand::Post(*channel, address, std::move(block));
            const int waitMs = GetOperationWaitLimit();
            // On a timeout only the wait ends. The queued command still owns itself and its block
            // until it reports, so returning here leaves no pointer to released memory behind.
            if (ReadyBy(future, Clock::now() + std::chrono::milliseconds(waitMs)))
                return future.get();
            LoggerLog::Warn(kTag, "SendDeviceCommand timeout. channel" + Bracketed(channelNumber) + " address" +
                                      Bracketed(address) + " wait" + Bracketed(waitMs));
            return nullptr;
        }
    }
    return nullptr;
}

bool LoggingManager::RestartPcs(int channelNumber, int address)
{
    LoggerLog::Debug(kTag, "RestartPcs channel" + Bracketed(channelNumber) + " address" + Bracketed(address));
    const auto channels = GetRS485ChannelControllers();
    // The list alone is not enough to go by: during the reboot sequence it holds the reboot
    // controllers while started_ is false, and a restart must not be passed to those.
    if (!channels || !started_)
        return false;
    for (const auto& channel : *channels) {
        // The first channel with this number decides; if it refuses the address, no further
        // channel is asked.
        if (channel->GetChannelNumber() == channelNumber)
            return channel->RequestRestart(address);
    }
    return false;
}

bool LoggingManager::NotifyBackwardFlowChange()
{
    const auto channels = GetRS485ChannelControllers();
    // Refused during the reboot sequence for the same reason as in RestartPcs. Otherwise true
    // means that the change was passed on to the whole list, even if the list has no channels.
    if (!channels || !started_)
        return false;
    for (const auto& channel : *channels)
        channel->NotifyBackwardFlowChanged();
    return true;
}

std::shared_ptr<RS485DeviceScanInfo> LoggingManager::GetDeviceConnectionInfo(const Parameters& parameters)
{
    DeviceOperationFactory::DeviceOperationList definitions;
    DeviceOperationFactory::GetInstance()->GetDeviceOperationList(
        definitions, ParameterOf(parameters, kParamManufacture), ParameterOf(parameters, kParamModelName),
        ParameterOf(parameters, kParamModelVersion));
    // Each definition has the one-off operations' limit; the whole scan has
    // its own, so that the caller knows how long it may wait.
    const int waitMs = GetOperationWaitLimit();
    const int scanMs = GetScanWaitLimit();
    const Clock::time_point scanDeadline = Clock::now() + std::chrono::milliseconds(scanMs);
    for (size_t i = 0; i < definitions.size(); ++i) {
        // Checked before each try, so no controller is started once the time is used up. With the
        // defaults, five silent definitions at 120 s each fill the 600 s, and a sixth is not
        // tried.
        if (Clock::now() >= scanDeadline) {
            // The count includes the definition at i, which has not been started: with 8
            // definitions and i at 5 the line says 3.
            LoggerLog::Warn(kTag, "GetDeviceConnectionInfo scan timeout. wait" + Bracketed(scanMs) + " not tried" +
                                      Bracketed(static_cast<int>(definitions.size() - i)));
            break;
        }
        std::unique_ptr<LoggingInfoChannel> record =
            LoggingInfoChannel::CreateFromParameters(parameters, definitions[i]);
        if (!record)
            continue;
        auto state = std::make_unique<RS485ChannelStateScan>();
        auto future = state->GetResult()->GetFuture();
        const auto controller = StartOneOff(std::move(record), std::move(state));
        const Clock::time_point start = Clock::now();
        // The earlier limit wins. With the defaults, a definition started 550 s into the scan gets
        // the remaining 50 s and not its full 120 s.
        const Clock::time_point deadline = std::min(scanDeadline, start + std::chrono::milliseconds(waitMs));
        if (!ReadyBy(future, deadline)) {
            // A definition that gets no answer in time is no answer: the
            // next definition is tried.
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start).count();
            // Logs the time this definition was really given, which is shorter than the usual
            // limit when the scan deadline cut it.
            LoggerLog::Warn(kTag, "GetDeviceConnectionInfo timeout. wait" + Bracketed(static_cast<int>(waited)));
            controller->Stop();
            continue;
        }
        const std::shared_ptr<RS485DeviceScanInfo> info = future.get();
        // Stopped before the answer is judged, so the controller is finished with on the return as
        // well as before the next definition starts its own.
        controller->Stop();
        // An answer that does not identify the device is treated like none, and the loop goes on
        // to the next definition.
        if (info && info->GetResult() == RS485DeviceScanInfo::kResultIdentified)
            return info;
    }
    // Also the result when the parameters match no definition at all, since the loop then never
    // runs.
    return std::make_shared<RS485DeviceScanInfo>(nullptr, RS485DeviceScanInfo::kResultNotIdentified);
}

bool LoggingManager::WriteEchonetDevice(const Parameters& parameters)
{
    auto echonet = GetEchonetController();
    return echonet && echonet->WriteEchonetDevice(parameters);
}

std::string LoggingManager::ReadEchonetDevice(const Parameters& parameters)
{
    auto echonet = GetEchonetController();
    return echonet ? echonet->ReadEchonetDevice(parameters) : std::string();
}

void LoggingManager::WriteErrorRate(const TimeStampPtr& time)
{
    // Each getter takes mutex_ briefly and the writing is done without it. If logging stops in
    // between, the empty pointer just skips that part.
    if (const auto channels = GetRS485ChannelControllers()) {
        for (const auto& channel : *channels)
            channel->WriteErrorRate(time);
    }
    if (auto echonet = GetEchonetController())
        echonet->WriteErrorRate(time);
}

void LoggingManager::RebootDeviceSelfConsumption()
{
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const auto general = settings->GetGeneral();
    const XmlDataGeneral::SelfConsumptionControl* control = general ? general->GetSelfConsumptionControl() : nullptr;
    // Settings without a general part or without a self-consumption entry count as disabled, and
    // running controllers are then left alone.
    if (control == nullptr || control->GetEnabled() == 0)
        return;
    const auto channelList = settings->GetChannelList();
    if (!channelList)
        return;
    // Held until the reboot controllers are stopped again, so a StartLogging called meanwhile
    // waits and cannot put polling controllers beside them.
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    bool completed = false;
    try {
        LoggerLog::Info(kTag, "Reboot Device SelfConsumption Setting Start");
        RunRebootSequence(*channelList);
        // Reached only when nothing was thrown, so the end line is not logged after a failed
        // sequence.
        completed = true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "RebootDeviceSelfConsumption error. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "RebootDeviceSelfConsumption error. [" + std::string(e.what()) + "]");
    }
    // On every path, so that no reboot controller keeps writing to its PCS.
    StopLoggingLocked();
    if (completed)
        LoggerLog::Info(kTag, "Reboot Device SelfConsumption Setting End");
}

void LoggingManager::RunRebootSequence(const XmlDataChannelList& channelList)
{
    // Controllers still logging would poll the same PCS beside the reboot
    // ones and be lost when the list is replaced.
    StopLoggingLocked();
    // Done after the logging controllers have stopped and before the first reboot controller
    // starts.
    SelfConsumptionControl::GetInstance()->ResetOutputRate();
    // Filled before it is shared: readers never see it change. Should a
    // start fail half-way, releasing the list stops what it holds.
    auto controllers = std::make_shared<RS485ControllerList>();
    // Borrowed pointers: each result lives in a state held by a controller, and the local list
    // keeps those controllers alive until this method returns.
    std::vector<RebootOControlResult*> results;
    // Every PCS channel runs at the same time.
    for (auto& record : ChannelRecords(channelList, &LoggingInfoChannel::CreatePcsFromXmlDataChannel)) {
        auto controller = std::make_shared<RS485ChannelController>(std::move(record));
        auto state = std::make_unique<RS485ChannelStateReboot>();
        // Needs the controller and the state side by side, so it comes before the state is moved
        // into the controller.
        state->SetupTimeout(*controller);
        // Owned by the state, which the controller keeps until it is released.
        results.push_back(state->GetResult());
        controller->SetChannelState(std::move(state));
        controllers->push_back(controller);
        controller->Start();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Published so that StopLoggingLocked in the caller finds these controllers and stops
        // them. The pointer is copied, not moved, because the results read below depend on the
        // local list.
        rs485Controllers_ = controllers;
    }
    // Comes after every channel has started, so no channel's start is held up by another's result.
    // The caller stops the controllers once the last of these calls has returned.
    for (RebootOControlResult* result : results)
        result->GetOControlResultResult();
}

bool LoggingManager::IsStarted() const
{
    return started_.load();
}

void LoggingManager::SetOperationWaitLimitForTesting(int ms)
{
    // An operation reads the limit once, so a new value does not change a wait that is already
    // under way.
    operationWaitMs_ = ms > 0 ? ms : kOperationWaitLimitMs;
}

void LoggingManager::SetScanWaitLimitForTesting(int ms)
{
    // A value below the operation limit also shortens the wait for each single definition, because
    // GetDeviceConnectionInfo takes the earlier of the two deadlines.
    scanWaitMs_ = ms > 0 ? ms : kScanWaitLimitMs;
}

} // namespace tarn

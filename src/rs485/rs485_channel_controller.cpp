/*
 * Runs a repeating cycle of one request block out and one reply back for a channel of devices.
 * Start sets up the devices, then RunCycle on the controller thread has them fill the block and
 * queues the exchange. The job worker brings the outcome to OnResponse, which hands out the reply
 * slots, tells the channel mode and wakes the controller thread. The request in flight is shared
 * under requestMutex_, so that either the reply or the end of the thread clears it. In logging
 * mode the setup also registers stop frames and their trigger with the contact library.
 */
#include "rs485/rs485_channel_controller.h"

#include <ctif.h>

#include <utility>

#include "acquisition/measurement_value_manager.h"
#include "acquisition/self_consumption_control.h"
#include "acquisition/summary_channel.h"
#include "acquisition/summary_manager.h"
#include "app/runtime/channel.h"
#include "app/runtime/channel_worker.h"
#include "common/steady_wall_clock.h"
#include "config/logger_setting_xml_manager.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/logging_info_channel.h"
#include "rs485/rs485_access_request.h"
#include "rs485/state/rs485_channel_state.h"

namespace tarn {

const std::string RS485ChannelController::kTag = "RS485ChannelController";

namespace {

// A stop frame with its two length bytes: at least one frame byte, at most
// the 128-byte buffer.
constexpr int kMinStopFrameLength = 3;
constexpr int kStopBufferSize = 128;
constexpr int kStopLengthBytes = 2;

} // namespace

RS485ChannelController::RS485ChannelController(std::unique_ptr<LoggingInfoChannel> settings)
    : settings_(std::move(settings)), jobChannel_(std::make_unique<Channel>(1))
{
    const int channel = settings_ ? settings_->GetChannelNumber() : 0;
    const int kind = settings_ ? settings_->GetAccessKind() : 0;
    // The block is made even without settings, for channel 0 and kind 0, so CloneAccessData can
    // use it without a check.
    accessData_ = std::make_unique<DeviceComProcessAccessData>(channel, kind);
}

RS485ChannelController::~RS485ChannelController()
{
    Stop();
    // Waits for an exchange in progress and cancels the queued ones; their
    // callbacks still find the devices.
    jobChannel_.reset();
    // A run of failures still under way is told with its count, which its
    // first line alone does not give (nothing to add after one exchange).
    if (failedExchanges_ > 1) {
        LoggerLog::Info(kTag, "tarncd communication still failing on channel [" + std::to_string(GetChannelNumber()) +
                                  "] at the stop " + FailedRunText() + ".");
    }
    // Freed only after the job channel, because a late OnResponse still wakes the worker and reads
    // the devices, the mode and the settings.
    worker_.reset();
    devices_.clear();
    accessData_.reset();
    summaryChannel_.reset();
    state_.reset();
    settings_.reset();
}

void RS485ChannelController::SetChannelState(std::unique_ptr<RS485ChannelState> state)
{
    // SetupDevices reads the mode once, for the logging flag and the first device state, so a mode
    // set after Start would not reach the devices.
    state_ = std::move(state);
}

void RS485ChannelController::Start()
{
    // Stop leaves worker_ set, so a stopped controller cannot be started again.
    if (worker_) {
        return;
    }
    // The devices come first because both threads walk devices_ without a lock. The job channel is
    // started before the worker, whose first cycle already queues an exchange.
    SetupDevices();
    jobChannel_->Start();
    worker_ = std::make_unique<ChannelWorker>(this);
    worker_->Start();
}

void RS485ChannelController::Stop()
{
    if (worker_) {
        // The worker object is kept after the join, since an exchange still on the job worker ends
        // in OnResponse, which wakes it.
        worker_->Stop();
        worker_->Join();
    }
}

int RS485ChannelController::GetChannelNumber() const
{
    return settings_ ? settings_->GetChannelNumber() : 0;
}

std::unique_ptr<DeviceComProcessAccessData> RS485ChannelController::CloneAccessData() const
{
    std::lock_guard<std::mutex> lock(blockMutex_);
    return accessData_->Clone();
}

void RS485ChannelController::EnqueueRequest(Request* request)
{
    if (request == nullptr) {
        return;
    }
    // Takes over the caller's reference; without a channel the request is
    // released, which fails it to its waiter.
    Request::Ptr owned(request);
    if (jobChannel_) {
        jobChannel_->Enqueue(owned);
    }
}

void RS485ChannelController::WriteErrorRate(const TimeStampPtr& time)
{
    for (const auto& device : devices_) {
        device->WriteErrorRate(time);
    }
}

bool RS485ChannelController::NotifyBackwardFlowChanged()
{
    for (const auto& device : devices_) {
        device->SetBackwardFlowChangedFlag();
    }
    return true;
}

bool RS485ChannelController::RequestRestart(int address)
{
    for (const auto& device : devices_) {
        if (device->GetAddress() == address) {
            // The answer of the first match is final: a refusal is returned as false, and a later
            // device with the same address is not tried.
            return device->RequestRestart();
        }
    }
    return false;
}

bool RS485ChannelController::RequestReboot()
{
    for (const auto& device : devices_) {
        if (device->RequestReboot()) {
            return true;
        }
    }
    return false;
}

void RS485ChannelController::RunCycle()
{
    if (state_) {
        state_->OnCycleStart(*this);
    }
    for (const auto& device : devices_) {
        device->BeginCycle();
    }
    SendAccessRequest();
}

bool RS485ChannelController::IsContinue()
{
    return !state_ || state_->IsChannelOperationActive(*this);
}

void RS485ChannelController::OnWorkerEnd()
{
    Poco::AutoPtr<RS485AccessRequest> request = TakeCurrentRequest();
    if (request) {
        // Cancelled after TakeCurrentRequest has given up requestMutex_; should the cancelling
        // lead to OnResponse, that takes the same mutex again.
        request->Cancel();
    }
}

int RS485ChannelController::GetCycleInterval()
{
    return settings_ ? settings_->GetInterval() : 0;
}

Poco::AutoPtr<RS485AccessRequest> RS485ChannelController::TakeCurrentRequest()
{
    std::lock_guard<std::mutex> lock(requestMutex_);
    // Copy and clear happen under one lock, so when OnResponse and OnWorkerEnd meet, one gets the
    // request and the other an empty pointer.
    Poco::AutoPtr<RS485AccessRequest> request = currentRequest_;
    currentRequest_ = nullptr;
    return request;
}

void RS485ChannelController::OnResponse(int status, const unsigned char* reply, size_t received)
{
    // Read only from a reply that exists. A failed transfer is thus logged with its own error code
    // and status 0, a refusal by the daemon with error code 0 and its status.
    const int daemonStatus =
        reply != nullptr ? static_cast<int>(AccessBlockLayout::ReadLe32(reply + AccessBlockLayout::kReplyStatusOffset))
                         : 0;
    // After a failed exchange no device is called; only the failure count, the mode and the worker
    // learn of it.
    if (reply == nullptr || daemonStatus != 0) {
        OnExchangeFailed(status, daemonStatus);
    } else {
        OnExchangeSucceeded();
        // One time stamp for the whole reply, so all values of a cycle carry the same time.
        const TimeStampPtr now = std::make_shared<TimeStamp>(SteadyWallClock::Now().wall);
        for (const auto& device : devices_) {
            if (!AccessBlockLayout::IsAddress(device->GetAddress())) {
                continue;
            }
            if (const unsigned char* slot = AccessBlockLayout::WholeReplySlot(reply, received, device->GetAddress())) {
                device->ReceiveData(slot, now);
            } else {
                device->ReceiveCutSlot(now);
            }
        }
    }
    TakeCurrentRequest();
    if (state_) {
        state_->OnDeviceCycleEnd(*this);
    }
    // Woken last: the next cycle calls the same devices and mode from the other thread, so all
    // work on them must be over here.
    if (worker_) {
        worker_->Wake();
    }
}

void RS485ChannelController::OnExchangeFailed(int status, int daemonStatus)
{
    // Counts every failure but logs just the first. Five failures and then a success give two
    // lines, the second with "after [5] failed exchanges".
    if (failedExchanges_++ == 0) {
        failingSinceMicros_ = SteadyWallClock::MonotonicMicros();
        LoggerLog::Info(kTag, "tarncd communication failed. error_code:[" + std::to_string(status) + "] status:[" +
                                  std::to_string(daemonStatus) + "]");
    }
}

void RS485ChannelController::OnExchangeSucceeded()
{
    if (failedExchanges_ == 0) {
        return;
    }
    LoggerLog::Info(kTag, "tarncd communication recovered on channel [" + std::to_string(GetChannelNumber()) + "] " +
                              FailedRunText() + ".");
    // Cleared after the line is built, as FailedRunText reads the count.
    failedExchanges_ = 0;
}

std::string RS485ChannelController::FailedRunText() const
{
    // Measured on the monotonic clock: a wall clock set meanwhile does not
    // change how long the daemon was away.
    const std::int64_t micros = SteadyWallClock::MonotonicMicros() - failingSinceMicros_;
    // Half a second is added before the division to round to the nearest second: 2600000
    // microseconds become 3100000 / 1000000 = 3.
    return "after [" + std::to_string(failedExchanges_) + "] failed exchanges in [" +
           std::to_string((micros + 500000) / 1000000) + "] s";
}

void RS485ChannelController::SetupDevices()
{
    if (setUp_ || !settings_) {
        return;
    }
    setUp_ = true;
    const bool logging = state_ && state_->IsLoggingState(*this);
    RS485DeviceState* const first = state_ ? state_->FirstDeviceState() : nullptr;
    const int channel = settings_->GetChannelNumber();
    const int kind = settings_->GetAccessKind();
    summaryChannel_ = std::make_shared<SummaryChannel>(channel);
    for (const auto& record : settings_->GetDevices()) {
        auto device = std::make_shared<RS485DeviceController>(channel, record);
        devices_.push_back(device);
        device->SetState(first);
        if (logging) {
            summaryChannel_->AddSummaryDevice(device->GetSummaryDevice());
            MeasurementValueManager::GetInstance()->AddMeasurementDevice(device->GetMeasurementDevice());
        }
        if (kind == AccessBlockLayout::kSerialKind) {
            // Line parameters are written once, here; the cycles rewrite only the channel header
            // and the device slots. A device without a slot for its address stays in the list but
            // writes no parameters.
            if (unsigned char* slot = accessData_->GetPortParamSlot(device->GetAddress())) {
                device->SetPortParams(slot);
            }
        } else if (unsigned char* slot = accessData_->GetNetworkSlot(device->GetAddress())) {
            device->SetNetworkParams(slot);
        }
    }
    if (logging) {
        // Handed over once all devices have been added, so the manager does not get a half-filled
        // channel.
        SummaryManager::GetInstance()->AddSummaryChannel(summaryChannel_);
        SetupSelfConsumptionPramSettings();
    }
}

void RS485ChannelController::SendAccessRequest()
{
    Poco::AutoPtr<RS485AccessRequest> request(new RS485AccessRequest(this));
    // The request holds just the pointer, so the frames written into the block further down still
    // go out with it.
    request->SetAccessData(accessData_->GetData(), accessData_->GetLength());
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        // Stored before the request is queued. Stored afterwards, it could follow a quick reply
        // that had already cleared the field, and a finished request would stay behind as the one
        // in flight.
        currentRequest_ = request;
    }
    {
        // Given up before the request is queued, so a CloneAccessData caller waits for the writing
        // of the slots and not for the queueing.
        std::lock_guard<std::mutex> lock(blockMutex_);
        if (accessData_->GetAccessKind() == AccessBlockLayout::kSerialKind) {
            accessData_->WriteChannelHeader(settings_->GetBaudRateCode());
        }
        // Every device writes its slot; one left out this cycle clears its
        // address byte, so the daemon does not ask it with an old frame.
        for (const auto& device : devices_) {
            unsigned char* slot = accessData_->GetDeviceSlot(device->GetAddress());
            if (slot == nullptr) {
                continue;
            }
            device->IsAccessTarget();
            device->PutOutputStream(slot);
        }
    }
    // The second argument adds a reference for the queue; the local pointer and currentRequest_
    // keep their own, and each releases its own.
    jobChannel_->Enqueue(Request::Ptr(request.get(), true));
}

void RS485ChannelController::ResetStopCommands()
{
    // Also with the control off: frames registered at an earlier start
    // would stay armed in the library.
    const int result = ctif_485_all_reset_stop_cmd();
    if (result != 0) {
        LoggerLog::Error(kTag, "SetupSelfConsumptionPramSettings ctif_485_all_reset_stop_cmd error:" +
                                   std::to_string(result));
    }
}

unsigned int RS485ChannelController::GetTriggerMask(int uprInputNumber)
{
    switch (uprInputNumber) {
    case 1:
        return 0x1;
    case 2:
        return 0x2;
    case 3:
        return 0x4;
    default:
        return 0x8;
    }
}

void RS485ChannelController::SetupSelfConsumptionPramSettings()
{
    if (!state_ || !state_->IsLoggingState(*this) ||
        !SelfConsumptionControl::GetInstance()->IsSelfConsumptionControlEnabled()) {
        return;
    }
    const int uprInput = LoggerSettingXmlManager::GetInstance()->GetUPRInputContactNumber();
    for (const auto& device : devices_) {
        // Left out are devices without a stop operation and those whose emergency stop mode is not
        // 0.
        if (!device->HasStopOperation() || device->GetEmergencyStopMode() != 0) {
            continue;
        }
        unsigned char buffer[kStopBufferSize] = {};
        int length = 0;
        device->PutOutputStreamSC(buffer, &length);
        // The length counts the two leading length bytes, so 2 would mean an empty frame. One
        // device without a usable frame does not keep the others from being registered.
        if (length < kMinStopFrameLength || length > kStopBufferSize) {
            LoggerLog::Warn(kTag, "[" + device->GetPhysicalId() + "] SetupSelfConsumptionPramSettings no stop frame.");
            continue;
        }
        // The library gets the frame without its length bytes: a length of 10 passes 8 bytes
        // starting at buffer + 2. An error is logged and the loop goes on.
        const int result =
            ctif_485_set_mulitcast(device->GetChannelNumber(), length - kStopLengthBytes, buffer + kStopLengthBytes);
        if (result != 0) {
            LoggerLog::Error(kTag, "SetupSelfConsumptionPramSettings ctif_485_set_mulitcast error:" +
                                       std::to_string(result));
        }
    }
    // Set after the loop, so the frames are registered before the trigger is, and set once per
    // channel even if no device supplied a frame.
    const int result = ctif_485_set_trigger(GetTriggerMask(uprInput));
    if (result != 0) {
        LoggerLog::Error(kTag, "SetupSelfConsumptionPramSettings ctif_485_set_trigger error:" + std::to_string(result));
    }
}

} // namespace tarn

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>

#include "app/runtime/channel_worker_interface.h"
#include "app/runtime/request.h"
#include "common/time_stamp.h"
#include "rs485/rs485_access_request_callback.h"

namespace tarn {

class Channel;
class ChannelWorker;
class DeviceComProcessAccessData;
class LoggingInfoChannel;
class RS485AccessRequest;
class RS485ChannelState;
class RS485DeviceController;
class SummaryChannel;

// Drives one channel of field devices: each cycle every device writes its
// next request into the channel's access block, the block goes to the RS485
// daemon in one exchange on the controller's own job channel, and the reply
// is split by address and handed to the devices. The channel mode decides
// how devices start, what is collected and how long it cycles; in logging
// mode the channel feeds the summaries and registers its stop frames with
// the contact library.
//
// The controller thread (RunCycle) writes the block; the job worker runs the
// exchange and OnResponse. A cycle starts only after the previous reply was
// handled, so the two never use the devices at once.
class RS485ChannelController : public ChannelWorkerInterface, public RS485AccessRequestCallback
{
public:
    using DeviceList = std::vector<std::shared_ptr<RS485DeviceController>>;

    static const std::string kTag; // "RS485ChannelController"

    explicit RS485ChannelController(std::unique_ptr<LoggingInfoChannel> settings);
    // Stops the thread, closes the job channel (waiting for an exchange in
    // progress), then frees the devices and the block.
    ~RS485ChannelController() override;

    RS485ChannelController(const RS485ChannelController&) = delete;
    RS485ChannelController& operator=(const RS485ChannelController&) = delete;

    // Before Start; replaces (and deletes) the current mode.
    void SetChannelState(std::unique_ptr<RS485ChannelState> state);
    // Sets up the devices and starts the job channel and the controller
    // thread; only the first call does anything.
    void Start();
    // Stops the controller thread and waits for it.
    void Stop();

    int GetChannelNumber() const;
    // The devices in channel order; the vector does not change after Start.
    const DeviceList* GetDeviceControllers() const { return &devices_; }
    RS485ChannelState* GetChannelState() const { return state_.get(); }
    std::shared_ptr<SummaryChannel> GetSummaryChannel() const { return summaryChannel_; }
    // A copy of the channel's block, for one command frame.
    std::unique_ptr<DeviceComProcessAccessData> CloneAccessData() const;
    // Queues a request on the channel's job channel; null is ignored.
    void EnqueueRequest(Request* request);

    void WriteErrorRate(const TimeStampPtr& time);
    // Every device re-checks the backward-flow state after its next reply.
    bool NotifyBackwardFlowChanged();
    // The first device with the address; false when none has it.
    bool RequestRestart(int address);
    // The first device that accepts.
    bool RequestReboot();

    // --- ChannelWorkerInterface (controller thread).
    void RunCycle() override;
    bool IsContinue() override;
    void OnWorkerEnd() override;
    int GetCycleInterval() override;

    // --- RS485AccessRequestCallback (job worker).
    // Each device gets its reply slot; one whose slot the reply does not
    // hold whole gets a failed exchange.
    void OnResponse(int status, const unsigned char* reply, size_t received) override;

    // Forgets the stop frames of the contact library, whether or not
    // self-consumption control is on. Once per logging start, before the
    // first channel registers its frames.
    static void ResetStopCommands();
    // The trigger input mask of a UPR contact input number: 1 to 4 select
    // 0x1, 0x2, 0x4, 0x8; any other number 0x8.
    static unsigned int GetTriggerMask(int uprInputNumber);

private:
    void SetupDevices();
    void SendAccessRequest();
    // Registers the stop frames of the channel's devices and the trigger.
    void SetupSelfConsumptionPramSettings();
    // The request in flight; empty when none.
    Poco::AutoPtr<RS485AccessRequest> TakeCurrentRequest();
    // Counts a failed exchange; the first of a run is logged.
    void OnExchangeFailed(int status, int daemonStatus);
    // Ends a run of failed exchanges with its count and length.
    void OnExchangeSucceeded();
    // "after [n] failed exchanges in [s] s" of the run under way.
    std::string FailedRunText() const;

    std::unique_ptr<ChannelWorker> worker_;
    std::unique_ptr<LoggingInfoChannel> settings_;
    DeviceList devices_;
    std::unique_ptr<Channel> jobChannel_;
    std::unique_ptr<DeviceComProcessAccessData> accessData_;
    // Held by reference, so cancelling never reaches a freed request.
    Poco::AutoPtr<RS485AccessRequest> currentRequest_;
    std::mutex requestMutex_;
    // Held while the controller thread writes the block, so a copy never
    // sees half a cycle's frames.
    mutable std::mutex blockMutex_;
    std::shared_ptr<SummaryChannel> summaryChannel_;
    std::unique_ptr<RS485ChannelState> state_;
    bool setUp_ = false;
    // The run of failed exchanges under way, 0 when the last one succeeded,
    // and when its first failed (monotonic). Only the job worker writes
    // them: one line when a run begins and one when it ends, not one per
    // cycle while the daemon is away.
    int failedExchanges_ = 0;
    std::int64_t failingSinceMicros_ = 0;
};

} // namespace tarn

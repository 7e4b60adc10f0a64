#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "app/runtime/error_information_interface.h"
#include "common/time_stamp.h"
#include "device/device_operation_interface.h"

namespace tarn {

class CommunicationErrorRate;
class CurrentOperation;
class DeviceOperation;
class LoggingInfoDevice;
class MeasurementDevice;
class OperationController;
class OperationInfo;
class RS485DeviceConnectionResult;
class RS485DeviceError;
class RS485DeviceScanInfo;
class RS485DeviceSerialResult;
class RS485DeviceState;
class ResponseCondition;
class SummaryDevice;

// The system's view of one field device on an RS485 or network channel. Each
// cycle it writes the request of the operation its current device state
// asks into the channel's access block, checks the device's slot of the
// daemon's reply, hands decoded values to the summaries and the
// self-consumption control, and counts good and failed accesses. Every
// decision about what to ask next belongs to the device state. It is also
// the error source of the device.
//
// The channel's controller thread (BeginCycle, IsAccessTarget,
// PutOutputStream) and its job worker (ReceiveData) use it in turn, so its
// fields need no lock; the request flags, set by other threads, and the
// answered and written flags are atomics.
class RS485DeviceController : public DeviceOperationInterface, public ErrorInformationInterface
{
public:
    static const std::string kTag; // "RS485DeviceController"

    // The frame bytes of a reply slot (441 bytes: length, status, frame).
    static constexpr int kMaxReplyFrameLength = 438;
    // The request block room of a request slot (bytes 1 to 128).
    static constexpr std::size_t kRequestAreaSize = 128;
    // The status that stands for a reply frame the protocol failed to parse,
    // and for a write's reply that is not its echo (an exception reply, other
    // content).
    static constexpr int kParseErrorStatus = 0x40;
    // The status that stands for a reply the definition cannot read: a data
    // length other than the one asked for (an empty slot, a short or long
    // frame, a write's echo of another length), or no reply layout to check
    // it with.
    static constexpr int kUnreadableReplyStatus = 0x20;

    RS485DeviceController(int channelNumber, std::shared_ptr<LoggingInfoDevice> deviceRecord);
    ~RS485DeviceController() override;

    RS485DeviceController(const RS485DeviceController&) = delete;
    RS485DeviceController& operator=(const RS485DeviceController&) = delete;

    // --- What the definition engine asks (DeviceOperationInterface).
    // One decoded value: to the summary and the self-consumption control.
    void SetMeasurementData(const std::string& branchNumber, const std::string& measurementId, int scaleFactor,
                            double value, const std::string& unit) override;
    void SetMeasurementDataOfWidth(const std::string& branchNumber, const std::string& measurementId,
                                   int scaleFactor, double value, const std::string& unit,
                                   int registerBits) override;
    bool IsIgnoreMeasurement(int address) const override;
    // The rate last given by output control; 100 while none was given.
    int GetOutputRate() const override;
    void ChangeOutputRateToDevice(int setValue, float rate) override;
    DeviceDefinitionInterface* GetDeviceOperation() const override;
    int GetModbusAddress() const override;
    int GetUnitId() const override;
    // The channel number given at construction.
    int GetChannelNumber() const override;
    std::string GetPhysicalId() const override;

    // --- What the error records ask (ErrorInformationInterface).
    // With the record's error window switch on: the window of the reply time.
    bool IsErrorEnabled() const override;
    int GetErrorWaitingTime() const override;
    bool IsSetStatusCode() const override;

    // --- The cycle (channel controller).
    void SetState(RS485DeviceState* state) { state_ = state; }
    RS485DeviceState* GetState() const { return state_; }
    void BeginCycle();
    // The device gave a good reply in this cycle.
    bool IsAnswered() const;
    // Whether the current state accesses the device in this cycle; false
    // without a state.
    bool IsAccessTarget();
    // Writes this cycle's request into the device's 129-byte request slot.
    // Call it for every device of the block: a device that writes no
    // request (left out by IsAccessTarget, without a state, answered
    // already, no query or no frame) gets address byte 0, so the daemon does
    // not ask it with an old frame, and its reply slot is not read.
    void PutOutputStream(unsigned char* slot);
    // The stop frame, with its two length bytes, into a 128-byte buffer;
    // *length gets its length, or stays as it was when there is none.
    void PutOutputStreamSC(unsigned char* buffer, int* length);
    // Handles the device's 441-byte slot of the daemon's reply; the
    // monotonic clock is read with it, to measure the device's waiting times.
    void ReceiveData(const unsigned char* slot, const TimeStampPtr& replyTime);
    // The daemon's reply ended before the device's slot did: a failed
    // exchange (status kUnreadableReplyStatus) when the device was asked in
    // this cycle, and nothing is read.
    void ReceiveCutSlot(const TimeStampPtr& replyTime);
    // True when the daemon reported the exchange as failed.
    bool CheckMiddlewareStatus(int status, int length);
    // The one judgement of a reply that came, read or write, under every
    // protocol: 0 for a good exchange, else the status the failed exchange
    // counts with (a reply the definition cannot read, an unparsable frame,
    // a write's reply that is not its echo).
    static int FailedExchangeStatus(const ResponseCondition* result);
    // Fills the line-parameter slot of the device (7 bytes, serial block).
    void SetPortParams(unsigned char* slot);
    // Fills the network slot of the device (29 bytes, network block).
    void SetNetworkParams(unsigned char* slot);
    // The error-rate log line for the period; the counters start again.
    void WriteErrorRate(const TimeStampPtr& time);

    // --- Values (Logging state).
    void DecodeMeasurementData();
    // With the record's measurement window switch on: the window of the
    // reply time.
    bool IsMeasurementEnabled() const;

    // --- Requests from commands and the logging manager (any thread).
    // True when the definition has a "Restart" operation.
    bool RequestRestart();
    // True for a PCS whose definition has a "Reboot" operation.
    bool RequestReboot();
    void SetBackwardFlowChangedFlag();
    bool IsPcs() const;

    // --- Stop frames, results and accessors.
    bool HasStopOperation() const;
    bool HasSerialOperation() const;
    int GetEmergencyStopMode() const;
    // The rate as one the device has received.
    void SetOutputRate(int percent)
    {
        outputRate_ = percent;
        deliveredRate_ = percent;
    }
    int GetAddress() const;
    // The 485 address plus 16.
    int GetOffsetAddress() const;
    bool HasReceivedData() const { return received_; }
    RS485DeviceError* GetDeviceError() const { return deviceError_.get(); }
    CommunicationErrorRate* GetCommunicationErrorRate() const { return errorRate_.get(); }
    std::shared_ptr<SummaryDevice> GetSummaryDevice() const { return summaryDevice_; }
    std::shared_ptr<MeasurementDevice> GetMeasurementDevice() const { return measurementDevice_; }
    std::shared_ptr<ResponseCondition> GetResponseCondition() const { return responseCondition_; }
    CurrentOperation* GetCurrentOperation() const { return currentOperation_.get(); }
    OperationController* GetOperationController() const { return operationController_.get(); }
    CurrentOperation* GetOControlCurrentOperation() const { return oControlCurrentOperation_.get(); }
    OperationController* GetOControlOperationController() const { return oControlOperationController_.get(); }
    RS485DeviceState* GetSavedState() const { return savedState_; }
    // The state output control returns to, when what happened during the
    // pass changed it (a recovery reported there).
    void SetSavedState(RS485DeviceState* state) { savedState_ = state; }
    void SetConnectionResult(std::shared_ptr<RS485DeviceConnectionResult> result);
    std::shared_ptr<RS485DeviceConnectionResult> GetConnectionResult() const { return connectionResult_; }
    void SetSerialResult(std::shared_ptr<RS485DeviceSerialResult> result);
    std::shared_ptr<RS485DeviceSerialResult> GetSerialResult() const { return serialResult_; }
    void SetScanInfo(std::shared_ptr<RS485DeviceScanInfo> info);
    std::shared_ptr<RS485DeviceScanInfo> GetScanInfo() const { return scanInfo_; }

    // The name of the connected device of that number of the PCS at this
    // channel and address, from the plant settings; empty when none.
    std::string GetConnectedDeviceName(const std::string& deviceNumber) const;

    // --- Output control and the backward-flow reaction.
    // True when the device's "O-control" sequence must be sent: its rate was
    // never set, it differs from the permitted one, or it was unchanged for
    // five accesses outside output control. After a pass that failed only
    // the last: the device's own operations run in between.
    bool NeedsOControlChange();
    // Moves the device into output control with the permitted rate,
    // remembering the state to come back to; nothing while the control is
    // disabled. Always true.
    bool ChangeOControlState();
    // A PCS's reaction to a new backward-flow state: stop command, recovery
    // command or waiting for recovery.
    void OnBackwardFlowChanged();
    // An operation of the running "O-control" pass got no good answer.
    void MarkOControlFailed() { oControlFailed_ = true; }
    // Ends the pass: back to the saved state. The rate counts as received
    // only when every operation of the pass was answered well; otherwise the
    // rate received before stays, and it is sent again at the fifth access.
    void FinishOControl();

    // The reply being handled is a time-out that the response's TIMEOUT
    // condition answered: its next operation is already set up.
    bool IsTimeoutAnswered() const { return timeoutAnswered_; }
    // One Warn per device and id for an operation that the definition names
    // (a condition's Action, a sequence entry) but lacks; the states then go
    // on with the sequence.
    void WarnMissingOperation(int operationId);

    // The time of the reply being handled; empty before the first.
    TimeStampPtr GetReplyTime() const { return replyTime_; }
    // The monotonic clock's reading (microseconds) at that reply.
    std::int64_t GetReplyTick() const { return replyTick_; }
    // The device's definition, or null.
    const DeviceOperation* GetDefinition() const { return definition_.get(); }
    const std::shared_ptr<LoggingInfoDevice>& GetDeviceRecord() const { return deviceRecord_; }
    // The operation whose request was last written, or empty.
    std::shared_ptr<OperationInfo> GetCurrentOperationInfo() const { return currentOperationInfo_; }

private:
    // The state's handling of a reply, each call going to the state of that
    // moment (a call may change it, or leave the device without one).
    template <typename Call>
    void TellState(Call call);
    // Byte 0 := 0: no request of this device in the block this cycle.
    void WriteNoRequest(unsigned char* slot);
    // Whether a reply of this cycle is the device's to handle; when it is,
    // the reply time and tick are taken.
    bool BeginReply(const TimeStampPtr& replyTime);
    // A failed exchange: the state's communication-error handling, one error counted.
    void FailExchange(int status);
    void HandleGoodReply(const std::shared_ptr<ResponseCondition>& result);
    // The last response condition := the result; an Action it names that the
    // definition lacks is warned about.
    void SetResponseCondition(const std::shared_ptr<ResponseCondition>& result);
    void RunPendingRequests();
    void LogReceived(int status, int length, const unsigned char* frame, std::size_t shownLength) const;

    std::shared_ptr<LoggingInfoDevice> deviceRecord_;
    std::shared_ptr<DeviceOperation> definition_;
    std::shared_ptr<ResponseCondition> responseCondition_;
    std::shared_ptr<SummaryDevice> summaryDevice_;
    std::shared_ptr<MeasurementDevice> measurementDevice_;
    std::shared_ptr<OperationInfo> currentOperationInfo_;
    TimeStampPtr replyTime_;
    std::int64_t replyTick_ = 0;
    std::unique_ptr<CurrentOperation> currentOperation_;
    std::unique_ptr<OperationController> operationController_;
    RS485DeviceState* state_ = nullptr;
    std::unique_ptr<CurrentOperation> oControlCurrentOperation_;
    std::unique_ptr<OperationController> oControlOperationController_;
    RS485DeviceState* savedState_ = nullptr;
    std::unique_ptr<RS485DeviceError> deviceError_;
    std::shared_ptr<RS485DeviceConnectionResult> connectionResult_;
    std::shared_ptr<RS485DeviceSerialResult> serialResult_;
    std::shared_ptr<RS485DeviceScanInfo> scanInfo_;
    int channelNumber_;
    std::atomic<bool> received_{false};
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> backwardFlowChanged_{false};
    std::atomic<bool> recoveryRequested_{false};
    std::atomic<int> outputRate_{-1};
    // The rate of the last pass whose operations were all answered well.
    int deliveredRate_ = -1;
    bool oControlFailed_ = false;
    // The last pass failed: the next is due at the fifth access.
    bool oControlRetryPending_ = false;
    int oControlNotificationCount_ = 0;
    bool timeoutAnswered_ = false;
    std::set<int> missingOperations_;
    std::unique_ptr<CommunicationErrorRate> errorRate_;
    // This cycle: the device was left out by its state / its request was
    // written, so its reply slot is read.
    std::atomic<bool> leftOut_{false};
    std::atomic<bool> requestWritten_{false};
};

} // namespace tarn

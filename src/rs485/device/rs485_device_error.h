#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "device/variable/variableinformation.h"

namespace tarn {

class OperationError;
class RS485DeviceController;
class TimeStamp;

// The error bookkeeping of one RS485 device. A communication failure is
// reported once it has lasted the device's error waiting time, its recovery
// once good replies have lasted as long; the device error codes of the
// definition's error variables are kept per operation. A run of replies is
// measured between their own readings of the monotonic clock, so a wall
// clock set back or forward changes no waiting time; the wall-clock reply
// times are what gets reported. Used by the device's channel threads in
// turn; IsRaised may also be read by other threads.
class RS485DeviceError
{
public:
    RS485DeviceError();
    virtual ~RS485DeviceError();

    RS485DeviceError(const RS485DeviceError&) = delete;
    RS485DeviceError& operator=(const RS485DeviceError&) = delete;

    // One failed exchange; true when this call reported the error.
    bool CommunicationErrorDetect(RS485DeviceController& device, int status);
    // One good reply while checking the recovery; true when this call
    // reported the recovery.
    bool CommunicationErrorRecover(RS485DeviceController& device);
    // A communication error is reported and its recovery not yet.
    bool IsRaised() const { return raised_; }
    void ClearFirstFailureTime();
    // The stop time and its monotonic reading; also ends a recovery run. An
    // empty time clears it.
    void SetStopTime(std::unique_ptr<TimeStamp> time, std::int64_t monotonicMicros);
    // A stop time is set and the monotonic clock has reached its reading.
    bool IsStopTimeReached() const;

    // An error reply without a follow-up operation: the occurring variables
    // raise their records, the others may recover.
    void UpdateOperationErrors(RS485DeviceController& device, int operationId, const VariableList* occurring,
                               const VariableList* notOccurring);
    void RecoverOperation(RS485DeviceController& device, int operationId);
    void RecoverAllOperations(RS485DeviceController& device);
    // Drops every device error code without reporting a recovery.
    void ClearOperationErrors();
    bool HasOperationErrors() const { return !operationErrors_.empty(); }

    // The status name of the raised error; empty while none is raised.
    const std::string& GetErrorName() const { return errorName_; }
    // The codes of one operation, or empty.
    std::shared_ptr<OperationError> GetOperationError(int operationId) const;

private:
    std::unordered_map<int, std::shared_ptr<OperationError>> operationErrors_{10};
    std::unique_ptr<TimeStamp> firstFailureTime_;
    std::atomic<bool> raised_{false};
    std::unique_ptr<TimeStamp> stopTime_;
    std::unique_ptr<TimeStamp> recoveryStartTime_;
    std::string errorName_;
    // The monotonic readings taken with the three times above.
    std::int64_t firstFailureTick_ = 0;
    std::int64_t stopTick_ = 0;
    std::int64_t recoveryStartTick_ = 0;
};

} // namespace tarn

/*
 * Turns the replies of a device into reported communication errors and recoveries, and routes the
 * definition's error variables to records kept per operation. Failed and good exchanges each time
 * a run of their own, and each ends the other's run, so a device that alternates between them
 * keeps starting over. The raised flag decides which run may report: errors while it is off,
 * recoveries while it is on. Operation records are made at the first occurring variable and
 * dropped once empty.
 */
#include "rs485/device/rs485_device_error.h"

#include "acquisition/error_manager.h"
#include "common/constants.h"
#include "common/device_connection_utility.h"
#include "common/steady_wall_clock.h"
#include "common/time_stamp.h"
#include "rs485/device/operation_error.h"
#include "rs485/device/rs485_device_controller.h"

#include <vector>

namespace tarn {

namespace {

// The time the device is handling: its reply's readings, or now before any
// reply.
SteadyWallClock::Reading DeviceNow(const RS485DeviceController& device)
{
    const TimeStampPtr replyTime = device.GetReplyTime();
    if (!replyTime) {
        return SteadyWallClock::Now();
    }
    SteadyWallClock::Reading now;
    now.wall = *replyTime;
    now.monotonicMicros = device.GetReplyTick();
    return now;
}

} // namespace

RS485DeviceError::RS485DeviceError() = default;

RS485DeviceError::~RS485DeviceError() = default;

bool RS485DeviceError::CommunicationErrorDetect(RS485DeviceController& device, int status)
{
    const SteadyWallClock::Reading now = DeviceNow(device);
    recoveryStartTime_.reset();
    // The pointer marks whether a run is open, and the tick counts only while it is set; later
    // failures keep the first one's start.
    if (!firstFailureTime_) {
        firstFailureTime_ = std::make_unique<TimeStamp>(now.wall);
        firstFailureTick_ = now.monotonicMicros;
    }
    if (raised_ || !SteadyWallClock::HasLasted(firstFailureTick_, now.monotonicMicros, device.GetErrorWaitingTime())) {
        return false;
    }
    raised_ = true;
    // The name is kept so that the recovery reports the same one, even if later failures came with
    // another status.
    errorName_ = DeviceConnectionUtility::GetErrorName(status);
    ErrorManager::GetInstance()->CommunicationErrorDetect(now.wall, kErrorCode7, device.GetPhysicalId(),
                                                          errorName_, std::string(), std::string(), 0);
    return true;
}

bool RS485DeviceError::CommunicationErrorRecover(RS485DeviceController& device)
{
    const SteadyWallClock::Reading now = DeviceNow(device);
    // A good reply ends the failure run even before the recovery is reported, so the next failure
    // starts its timing afresh.
    firstFailureTime_.reset();
    if (!recoveryStartTime_) {
        recoveryStartTime_ = std::make_unique<TimeStamp>(now.wall);
        recoveryStartTick_ = now.monotonicMicros;
    }
    if (!raised_ ||
        !SteadyWallClock::HasLasted(recoveryStartTick_, now.monotonicMicros, device.GetErrorWaitingTime())) {
        return false;
    }
    raised_ = false;
    ErrorManager::GetInstance()->CommunicationErrorRecover(now.wall, kErrorCode7, device.GetPhysicalId(),
                                                           errorName_, std::string(), std::string(), 0);
    errorName_.clear();
    return true;
}

void RS485DeviceError::ClearFirstFailureTime()
{
    // The raised flag and a recovery run stay as they are.
    firstFailureTime_.reset();
}

void RS485DeviceError::SetStopTime(std::unique_ptr<TimeStamp> time, std::int64_t monotonicMicros)
{
    stopTime_ = std::move(time);
    stopTick_ = monotonicMicros;
    recoveryStartTime_.reset();
}

bool RS485DeviceError::IsStopTimeReached() const
{
    // Reads the clock itself instead of the last reply's tick, so the time can be reached while no
    // reply comes.
    return stopTime_ && SteadyWallClock::MonotonicMicros() >= stopTick_;
}

void RS485DeviceError::UpdateOperationErrors(RS485DeviceController& device, int operationId,
                                             const VariableList* occurring, const VariableList* notOccurring)
{
    // A null list changes nothing, unlike an empty one, which can lead to recoveries below.
    if (occurring == nullptr || notOccurring == nullptr) {
        return;
    }
    auto found = operationErrors_.find(operationId);
    if (found == operationErrors_.end()) {
        if (occurring->empty()) {
            return;
        }
        found = operationErrors_.emplace(operationId, std::make_shared<OperationError>(operationId)).first;
    }
    OperationError& errors = *found->second;
    for (const auto& variable : *occurring) {
        if (variable) {
            errors.Detect(device, *variable);
        }
    }
    // With A occurring and B listed as not occurring, B alone is told to recover and a record of C
    // is left alone. With that list empty, everything except A is to recover.
    if (!notOccurring->empty()) {
        for (const auto& variable : *notOccurring) {
            if (variable) {
                errors.Recover(device, *variable);
            }
        }
    } else {
        errors.RecoverAllExcept(device, occurring);
    }
    // An operation without records holds no open code (none was made, or
    // all went), so it does not hold back the device's status code.
    if (errors.IsEmpty()) {
        operationErrors_.erase(found);
    }
}

void RS485DeviceError::RecoverOperation(RS485DeviceController& device, int operationId)
{
    const auto found = operationErrors_.find(operationId);
    if (found == operationErrors_.end()) {
        return;
    }
    found->second->RecoverAll(device);
    if (found->second->IsEmpty()) {
        operationErrors_.erase(found);
    }
}

void RS485DeviceError::RecoverAllOperations(RS485DeviceController& device)
{
    // Erasing inside the loop would invalidate its iterator, so the ids are collected first.
    std::vector<int> emptied;
    for (const auto& entry : operationErrors_) {
        entry.second->RecoverAll(device);
        if (entry.second->IsEmpty()) {
            emptied.push_back(entry.first);
        }
    }
    for (int id : emptied) {
        operationErrors_.erase(id);
    }
}

void RS485DeviceError::ClearOperationErrors()
{
    operationErrors_.clear();
}

std::shared_ptr<OperationError> RS485DeviceError::GetOperationError(int operationId) const
{
    // The shared pointer keeps the record alive for the caller even after it is erased here.
    const auto found = operationErrors_.find(operationId);
    return found == operationErrors_.end() ? nullptr : found->second;
}

} // namespace tarn

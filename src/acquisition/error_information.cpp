/*
 * Holds an error back until it has lasted, and its recovery until the absence has lasted, through
 * Raise and Recover, which the source calls. notified_ tells which half of the cycle the record is
 * in: while it is false, Raise works towards a report; while it is true, Recover works towards a
 * recovery report. Both reports go out through ErrorManager, and a true result from Recover ends
 * the record's use.
 */
#include "acquisition/error_information.h"

#include "acquisition/error_manager.h"
#include "acquisition/status_code_manager.h"
#include "app/runtime/error_information_interface.h"
#include "common/replaceable_clock.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"

#include <Poco/Clock.h>

#include <utility>

namespace tarn {

namespace {

ReplaceableClock<ErrorInformation::Now>& TestClock()
{
    static ReplaceableClock<ErrorInformation::Now> clock;
    return clock;
}

} // namespace

const std::string ErrorInformation::kTag = "ErrorInformation";

void ErrorInformation::SetClock(Clock clock)
{
    TestClock().Set(std::move(clock));
}

ErrorInformation::Now ErrorInformation::ReadClock()
{
    return TestClock().Read([] {
        Now now;
        now.monotonicMicros = Poco::Clock().microseconds();
        return now;
    });
}

ErrorInformation::ErrorInformation(int kind, std::string errorLevel, std::string errorCode, std::string description,
                                   std::string statusCode, std::string deviceName, std::string deviceNumber)
    : kind_(kind), errorLevel_(std::move(errorLevel)), errorCode_(std::move(errorCode)),
      description_(std::move(description)), statusCode_(std::move(statusCode)), deviceName_(std::move(deviceName)),
      deviceNumber_(std::move(deviceNumber))
{
    const Now now = ReadClock();
    firstDetectionTime_ = std::make_unique<TimeStamp>(now.wall);
    lastDetectionTime_ = std::make_unique<TimeStamp>(now.wall);
    firstDetectionTick_ = now.monotonicMicros;
    lastDetectionTick_ = now.monotonicMicros;
}

ErrorInformation::~ErrorInformation() = default;

void ErrorInformation::Raise(ErrorInformationInterface* source)
{
    // Seeing the error again voids a recovery wait already begun, even when the source is null or
    // disabled. If the wait amounts to 30 s and the error goes at 0, returns at 20 and goes at 25,
    // recovery is not reported before 55.
    recoveryStartTime_.reset();
    const Now now = ReadClock();
    lastDetectionTime_ = std::make_unique<TimeStamp>(now.wall);
    lastDetectionTick_ = now.monotonicMicros;
    if (source == nullptr || !source->IsErrorEnabled()) {
        return;
    }
    const std::string physicalId = source->GetPhysicalId();
    // Measured from construction, not from the previous sighting, so short gaps do not restart the
    // wait. With 30 s, an error seen at 0, missed at 10 and seen at 20 and 31 is reported at 31.
    if (!SteadyWallClock::HasLasted(firstDetectionTick_, now.monotonicMicros, source->GetErrorWaitingTime())) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] Waiting time has not passed to notification. Level[" +
                                   errorLevel_ + "] Code[" + errorCode_ + "]");
        return;
    }
    if (notified_) {
        return;
    }
    notified_ = true;
    ErrorManager::GetInstance()->ErrorDetect(*lastDetectionTime_, errorLevel_, physicalId, errorCode_, std::string(),
                                             description_, kind_, deviceName_, deviceNumber_);
    if (source->IsSetStatusCode()) {
        // Gets its own copy of the time, since the next Raise replaces lastDetectionTime_.
        StatusCodeManager::GetInstance()->SetStatusCode(physicalId, statusCode_,
                                                        std::make_shared<TimeStamp>(*lastDetectionTime_));
    }
}

bool ErrorInformation::Recover(ErrorInformationInterface* source)
{
    if (source == nullptr || !source->IsErrorEnabled()) {
        return false;
    }
    const int waitingTime = source->GetErrorWaitingTime();
    const Now now = ReadClock();
    // An error that was never reported gets no recovery report either; the record is just given up
    // after a full waiting time without a sighting.
    if (!notified_) {
        return SteadyWallClock::HasLasted(lastDetectionTick_, now.monotonicMicros, waitingTime);
    }
    // Only the first absence after a report sets the start; later calls keep it, and the pointer
    // doubles as the flag that a wait is running.
    if (!recoveryStartTime_) {
        recoveryStartTime_ = std::make_unique<TimeStamp>(now.wall);
        recoveryStartTick_ = now.monotonicMicros;
    }
    const std::string physicalId = source->GetPhysicalId();
    if (!SteadyWallClock::HasLasted(recoveryStartTick_, now.monotonicMicros, waitingTime)) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] Waiting time has not passed to recover. Level[" + errorLevel_ +
                                   "] Code[" + errorCode_ + "]");
        return false;
    }
    // Reported with the time the error was last seen.
    ErrorManager::GetInstance()->ErrorRecover(*lastDetectionTime_, errorLevel_, physicalId, errorCode_,
                                              std::string(), description_, kind_, deviceName_, deviceNumber_);
    // firstDetectionTick_ is not restarted here, so the source must drop the record on true: a
    // kept one would report its next Raise without a new waiting time.
    notified_ = false;
    return true;
}

bool ErrorInformation::IsValid() const
{
    return !errorLevel_.empty() && !errorCode_.empty();
}

std::string ErrorInformation::MakeKey(const std::string& a, const std::string& b)
{
    return a + ":" + b;
}

std::string ErrorInformation::MakeIndexedKey(const std::string& a, long n, const std::string& b)
{
    return a + ":" + std::to_string(n) + ":" + b;
}

} // namespace tarn

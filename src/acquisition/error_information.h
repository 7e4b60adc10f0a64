#pragma once

#include "common/steady_wall_clock.h"
#include "common/time_stamp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarn {

class ErrorInformationInterface;

// One error condition of one device. It is reported to the error manager
// only once the source's waiting time has passed since it was first seen,
// and its recovery only once it has stayed away that long. Used by the
// thread of its source only; no lock.
//
// The waiting times are measured on the monotonic clock, so a wall clock set
// back (or forward) neither holds a report back for the size of the jump nor
// lets one through early; the times reported are the wall-clock stamps.
class ErrorInformation
{
public:
    static const std::string kTag; // "ErrorInformation"

    // One reading of both clocks: the wall-clock time and a monotonic count
    // in microseconds.
    using Now = SteadyWallClock::Reading;
    // Test seam: where the readings come from; null restores the clocks.
    using Clock = std::function<Now()>;
    static void SetClock(Clock clock);

    // Both detection times are now; not notified; no recovery start.
    ErrorInformation(int kind, std::string errorLevel, std::string errorCode, std::string description,
                     std::string statusCode, std::string deviceName, std::string deviceNumber);
    virtual ~ErrorInformation();

    ErrorInformation(const ErrorInformation&) = delete;
    ErrorInformation& operator=(const ErrorInformation&) = delete;

    // The source saw the error (again).
    void Raise(ErrorInformationInterface* source);
    // The source did not see the error; true when the record has done its
    // work and the source drops it.
    bool Recover(ErrorInformationInterface* source);
    // Level and code both set.
    bool IsValid() const;

    // a ":" b.
    static std::string MakeKey(const std::string& a, const std::string& b);
    // a ":" n in decimal ":" b.
    static std::string MakeIndexedKey(const std::string& a, long n, const std::string& b);

    bool IsNotified() const { return notified_; }
    const std::string& GetErrorLevel() const { return errorLevel_; }
    const std::string& GetErrorCode() const { return errorCode_; }
    const std::string& GetDeviceName() const { return deviceName_; }
    const std::string& GetDeviceNumber() const { return deviceNumber_; }

private:
    static Now ReadClock();

    int kind_;
    std::string errorLevel_;
    std::string errorCode_;
    std::string description_;
    std::unique_ptr<TimeStamp> firstDetectionTime_;
    std::unique_ptr<TimeStamp> lastDetectionTime_;
    bool notified_ = false;
    std::unique_ptr<TimeStamp> recoveryStartTime_;
    std::string statusCode_;
    std::string deviceName_;
    std::string deviceNumber_;
    // The monotonic readings taken with the three stamps above.
    std::int64_t firstDetectionTick_ = 0;
    std::int64_t lastDetectionTick_ = 0;
    std::int64_t recoveryStartTick_ = 0;
};

} // namespace tarn

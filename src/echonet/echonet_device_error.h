#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "device/variable/variableinformation.h"

namespace tarn {

class EchonetDeviceErrorSource;
class ErrorInformation;
class TimeStamp;

// The error conditions of one ECHONET Lite device: one ErrorInformation per
// error bit its error property reports, and its communication error
// "TimeOut", reported once failed reads have lasted the device's waiting
// time and recovered once good reads have lasted as long. Everything runs
// on the channel's worker thread except IsTimeOutRaised, which command
// threads read.
class EchonetDeviceError
{
public:
    static const std::string kTag; // "EchonetDeviceError"

    EchonetDeviceError();
    virtual ~EchonetDeviceError();

    EchonetDeviceError(const EchonetDeviceError&) = delete;
    EchonetDeviceError& operator=(const EchonetDeviceError&) = delete;

    // The bit of the information is set; an information without level or
    // code is ignored.
    void RaiseError(EchonetDeviceErrorSource* source, const std::shared_ptr<Variableinformation>& information);
    // The bit is clear; the record goes once its recovery is reported.
    void RecoverError(EchonetDeviceErrorSource* source, const std::shared_ptr<Variableinformation>& information);
    // Every record that the raised list of this read does not name may
    // recover; nothing for a missing or empty list.
    void RecoverAbsentErrors(EchonetDeviceErrorSource* source, const VariableList* raised);

    // A failed read: true when "TimeOut" was reported now.
    bool RaiseTimeOut(EchonetDeviceErrorSource* source);
    // A good read: true when the recovery of "TimeOut" was reported now.
    bool ClearTimeOut(EchonetDeviceErrorSource* source);
    bool IsTimeOutRaised() const { return timeOutRaised_; }

    // Test seam: where "now" comes from when a run's length is measured;
    // null restores the clock.
    using Clock = std::function<TimeStamp()>;
    static void SetClock(Clock clock);

private:
    std::unordered_map<std::string, std::shared_ptr<ErrorInformation>> errors_;
    std::atomic<bool> timeOutRaised_{false};
    std::unique_ptr<TimeStamp> failSince_;
    std::unique_ptr<TimeStamp> okSince_;
};

} // namespace tarn

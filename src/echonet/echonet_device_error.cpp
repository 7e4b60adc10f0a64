/*
 * Tracks which errors of one device stand, from the read outcomes its controller hands in.
 * Property errors live in a map keyed by level and code: a set bit creates the record or raises it
 * again, a clear bit asks it to recover, and it is erased once it has. The communication error
 * follows runs of equal outcomes instead, a failed read ending the good run and a good read the
 * failed one. It is reported or recovered through ErrorManager when a run has lasted the waiting
 * time, so the source's access time must be current before an outcome is passed in.
 */
#include "echonet/echonet_device_error.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "acquisition/error_information.h"
#include "acquisition/error_manager.h"
#include "common/constants.h"
#include "common/replaceable_clock.h"
#include "common/time_stamp.h"
#include "echonet/echonet_device_error_source.h"
#include "log/logger_log.h"

namespace tarn {

const std::string EchonetDeviceError::kTag = "EchonetDeviceError";

namespace {

ReplaceableClock<TimeStamp>& TestClock()
{
    static ReplaceableClock<TimeStamp> clock;
    return clock;
}

TimeStamp Now()
{
    return TestClock().Read([] { return TimeStamp(); });
}

// The key of an information with level and code, or empty without either.
std::string KeyOf(const Variableinformation& information)
{
    const std::string level = information.GetErrLevel();
    const std::string code = information.GetErrCode();
    return level.empty() || code.empty() ? std::string() : ErrorInformation::MakeKey(level, code);
}

// The time of the source's latest read, or now before its first one.
TimeStamp ReadTime(const EchonetDeviceErrorSource& source)
{
    const TimeStampPtr accessTime = source.GetAccessTime();
    return accessTime ? *accessTime : TimeStamp();
}

// Milliseconds with the fraction dropped, as TimeStamp::IsElapsed counts.
bool HasLasted(const TimeStamp& since, const EchonetDeviceErrorSource& source)
{
    // With a waiting time of 60000, a difference of 59999999 divides to 59999 and is still too
    // short, while 60000000 is enough. A waiting time of 0 is normally met by the first read of a
    // run.
    return (Now() - since) / 1000 >= static_cast<std::int64_t>(source.GetErrorWaitingTime());
}

} // namespace

EchonetDeviceError::EchonetDeviceError() = default;

EchonetDeviceError::~EchonetDeviceError() = default;

void EchonetDeviceError::SetClock(Clock clock)
{
    TestClock().Set(std::move(clock));
}

void EchonetDeviceError::RaiseError(EchonetDeviceErrorSource* source,
                                    const std::shared_ptr<Variableinformation>& information)
{
    if (!information) {
        return;
    }
    const std::string key = KeyOf(*information);
    if (key.empty()) {
        return;
    }
    // Informations with the same level and code share one record, which keeps the description and
    // status code of the one that created it.
    auto found = errors_.find(key);
    if (found == errors_.end()) {
        std::string deviceNumber = information->GetDeviceNumber();
        if (deviceNumber == "0") {
            deviceNumber.clear();
        }
        LoggerLog::Debug(kTag, "Create ErrorInformation [" + key + "]");
        auto record = std::make_shared<ErrorInformation>(0, information->GetErrLevel(), information->GetErrCode(),
                                                         information->GetDesc(), information->GetStatusCode(),
                                                         std::string(), deviceNumber);
        found = errors_.emplace(key, std::move(record)).first;
    }
    found->second->Raise(source);
}

void EchonetDeviceError::RecoverError(EchonetDeviceErrorSource* source,
                                      const std::shared_ptr<Variableinformation>& information)
{
    if (!information) {
        return;
    }
    // An information without level or code gives the empty key, which RaiseError never stores, so
    // the search finds nothing.
    const auto found = errors_.find(KeyOf(*information));
    if (found != errors_.end() && found->second->Recover(source)) {
        errors_.erase(found);
    }
}

void EchonetDeviceError::RecoverAbsentErrors(EchonetDeviceErrorSource* source, const VariableList* raised)
{
    if (raised == nullptr || raised->empty()) {
        return;
    }
    std::unordered_set<std::string> keep;
    for (const auto& information : *raised) {
        if (information) {
            const std::string key = KeyOf(*information);
            if (!key.empty()) {
                keep.insert(key);
            }
        }
    }
    // Erasing inside the loop would invalidate the iterator the range-for stands on, so the keys
    // are collected first.
    std::vector<std::string> recovered;
    for (const auto& entry : errors_) {
        if (keep.count(entry.first) == 0 && entry.second->Recover(source)) {
            recovered.push_back(entry.first);
        }
    }
    for (const std::string& key : recovered) {
        errors_.erase(key);
        LoggerLog::Debug(kTag, "Delete ErrorInformation [" + key + "]");
    }
}

bool EchonetDeviceError::RaiseTimeOut(EchonetDeviceErrorSource* source)
{
    if (source == nullptr) {
        return false;
    }
    const TimeStamp readTime = ReadTime(*source);
    // One failure ends the good run, so a recovery in progress has to start over. failSince_ keeps
    // the first failed read of the run, and later ones do not move it.
    okSince_.reset();
    if (!failSince_) {
        failSince_ = std::make_unique<TimeStamp>(readTime);
    }
    // The flag keeps a standing error from being reported again with every further failure.
    if (timeOutRaised_ || !HasLasted(*failSince_, *source)) {
        return false;
    }
    timeOutRaised_ = true;
    ErrorManager::GetInstance()->CommunicationErrorDetect(readTime, kErrorCode7, source->GetPhysicalId(),
                                                          kComStatusTimeOut, std::string(), std::string(), 0);
    return true;
}

bool EchonetDeviceError::ClearTimeOut(EchonetDeviceErrorSource* source)
{
    if (source == nullptr) {
        return false;
    }
    const TimeStamp readTime = ReadTime(*source);
    failSince_.reset();
    if (!okSince_) {
        okSince_ = std::make_unique<TimeStamp>(readTime);
    }
    // okSince_ also runs while nothing is raised, but it cannot predate the failures behind a
    // raised error, because RaiseTimeOut clears it.
    if (!timeOutRaised_ || !HasLasted(*okSince_, *source)) {
        return false;
    }
    timeOutRaised_ = false;
    ErrorManager::GetInstance()->CommunicationErrorRecover(readTime, kErrorCode7, source->GetPhysicalId(),
                                                           kComStatusTimeOut, std::string(), std::string(), 0);
    return true;
}

} // namespace tarn

#pragma once

#include <memory>
#include <string>

namespace tarn {

class TimeStamp;

// The communication error rates per device, to the console and
// ErrorRate.log. Callable from any thread.
class ErrorRateLog
{
public:
    static const std::string kLoggerName; // "com.brightmoor.tarnwicklogger_error_rate"
    static const std::string kFileName;   // "ErrorRate.log"

    virtual ~ErrorRateLog() = default;

    // Sets up the appenders from the logger settings. A later call replaces
    // them.
    static void Init();

    // "PhysicalId:[<id>] ErrorRate:[<rate>] SystemErrorRate:[<rate>]", the
    // rates with six decimals. The time is carried by the line layout, so
    // the stamp is not written.
    static void WriteErrorRate(const std::string& physicalId, const std::shared_ptr<TimeStamp>& time, float errorRate,
                               float systemErrorRate);

    // Writes out the buffered lines of ErrorRate.log.
    static void Flush();
};

} // namespace tarn

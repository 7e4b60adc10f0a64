/*
 * Formats a device's error rates into one INFO line and hands it to a single LogOutput, created on
 * first use. Lines written before Init has configured the file reach the console alone.
 */
#include "log/error_rate_log.h"

#include "log/log_file_setup.h"
#include "log/log_output.h"
#include "log/log_settings.h"

#include <cstdio>

namespace tarn {

const std::string ErrorRateLog::kLoggerName = "com.brightmoor.tarnwicklogger_error_rate";
const std::string ErrorRateLog::kFileName = "ErrorRate.log";

namespace {

constexpr int kInfo = 1;

// Never destroyed: other threads may still log while the process exits.
LogOutput& Output()
{
    static LogOutput* output = new LogOutput(ErrorRateLog::kLoggerName);
    return *output;
}

std::string FormatRate(float rate)
{
    char text[64];
    // The longest finite float has 39 digits before the point, so with sign, point, six decimals
    // and the terminator it takes 48 of the 64 bytes; 0.5 gives "0.500000".
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(rate));
    return text;
}

} // namespace

void ErrorRateLog::Init()
{
    std::shared_ptr<LogSettingsSource> source = LogSettingsSource::Get();
    // Without an installed source the current appenders stay as they are.
    if (!source)
        return;
    LogSettings settings = source->GetLogSettings();
    LogOutput::FileOptions file = LogFileSetup::FileIn(settings, kFileName, kInfo, settings.errorRateLog);

    Output().Configure(kInfo, file, nullptr);
}

void ErrorRateLog::WriteErrorRate(const std::string& physicalId, const std::shared_ptr<TimeStamp>& /*time*/, float errorRate,
                                  float systemErrorRate)
{
    Output().Write(kInfo, "PhysicalId:[" + physicalId + "] ErrorRate:[" + FormatRate(errorRate) +
                              "] SystemErrorRate:[" + FormatRate(systemErrorRate) + "]");
}

void ErrorRateLog::Flush()
{
    // Does nothing until Init has configured a buffered file.
    Output().Flush();
}

} // namespace tarn

#pragma once

#include <string>

#include "log/log_output.h"
#include "log/log_settings.h"

namespace tarn {

// The set-up the rolling log files share. No state.
class LogFileSetup
{
public:
    // Options of the file fileName in the settings' log folder, buffered as
    // the settings say.
    static LogOutput::FileOptions FileIn(const LogSettings& settings, const std::string& fileName, int threshold,
                                         const LogSettings::File& file);
};

} // namespace tarn

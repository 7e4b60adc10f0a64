#pragma once

#include <string>

#include "log/log_output.h"

namespace tarn {

// The set-up the rolling log files share: the log directory and the options
// the logger settings give every file. No state.
class LogFileSetup
{
public:
    // The log directory, created with its parents when missing.
    static std::string LogDirectory();
    // Options of the file fileName in directory, buffered as the logger
    // settings say.
    static LogOutput::FileOptions FileIn(const std::string& directory, const std::string& fileName, int threshold,
                                         const std::string& maxFileSize, int maxBackupIndex);
};

} // namespace tarn

/*
 * Combines the settings common to the logs with one file's own size and roll limits; no file is
 * opened until the options reach LogOutput::Configure.
 */
#include "log/log_file_setup.h"

namespace tarn {

LogOutput::FileOptions LogFileSetup::FileIn(const LogSettings& settings, const std::string& fileName, int threshold,
                                            const LogSettings::File& file)
{
    LogOutput::FileOptions options;
    options.path = settings.directory + "/" + fileName;
    options.threshold = threshold;
    options.maxFileSize = file.maxFileSize;
    options.maxBackupIndex = file.maxRollIndex;
    options.buffered = settings.bufferedIO;
    // CreateFile applies this only when buffered is true.
    options.bufferSize = settings.bufferSize;
    return options;
}

} // namespace tarn

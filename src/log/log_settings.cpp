#include "log/log_settings.h"

#include <mutex>

namespace tarn {

namespace {

// Function-local, so that a source installed from another file's static
// initialiser is never overwritten by this file's own.
struct InstalledSource
{
    std::mutex mutex;
    std::shared_ptr<LogSettingsSource> source;
};

InstalledSource& TheSource()
{
    static InstalledSource* installed = new InstalledSource;
    return *installed;
}

} // namespace

void LogSettingsSource::Install(std::shared_ptr<LogSettingsSource> source)
{
    InstalledSource& installed = TheSource();
    std::lock_guard<std::mutex> lock(installed.mutex);
    installed.source = std::move(source);
}

std::shared_ptr<LogSettingsSource> LogSettingsSource::Get()
{
    InstalledSource& installed = TheSource();
    std::lock_guard<std::mutex> lock(installed.mutex);
    return installed.source;
}

} // namespace tarn

/*
 * Passes a report straight to the installed reporter, or keeps it in g_pending until SetReporter
 * hands it over. One mutex guards both; each path takes what it needs under the lock and delivers
 * after releasing it.
 */
#include "common/system_error_hook.h"

#include "log/logger_log.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace {

const std::string kTag = "SystemErrorHook";

std::mutex g_mutex;
std::function<void(SystemErrorHook::Kind)> g_reporter;
std::vector<SystemErrorHook::Kind> g_pending;

// An exception from the reporter ends here, so it neither reaches the reporting code nor stops the
// rest of the queue.
void Deliver(const std::function<void(SystemErrorHook::Kind)>& reporter, SystemErrorHook::Kind kind)
{
    try {
        reporter(kind);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("Reporter failed [") + e.what() + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Reporter failed [unknown]");
    }
}

} // namespace

void SystemErrorHook::Report(Kind kind)
{
    std::function<void(Kind)> reporter;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_reporter) {
            for (Kind queued : g_pending) {
                if (queued == kind)
                    return;
            }
            g_pending.push_back(kind);
            return;
        }
        // The copy stays callable even if another thread replaces the reporter meanwhile.
        reporter = g_reporter;
    }
    Deliver(reporter, kind);
}

void SystemErrorHook::SetReporter(std::function<void(Kind)> reporter)
{
    std::vector<Kind> pending;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_reporter = reporter;
        // A null reporter leaves the queue for the next one.
        if (reporter)
            pending.swap(g_pending);
    }
    for (Kind kind : pending)
        Deliver(reporter, kind);
}

} // namespace tarn

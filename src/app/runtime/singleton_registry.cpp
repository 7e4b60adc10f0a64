/*
 * Holds the destroy functions in a fixed array guarded by one mutex and, on request, runs them in
 * reverse order of registration, so a singleton goes before those registered ahead of it. A
 * refused Add leaves the table unchanged and logs without holding the lock.
 */
#include "app/runtime/singleton_registry.h"

#include "log/logger_log.h"

#include <array>
#include <mutex>
#include <string>

namespace tarn {
namespace {

const std::string kTag = "SingletonRegistry";

// Constant-initialised, so usable by singletons created during static
// initialisation of other files.
std::mutex g_mutex;
std::array<SingletonRegistry::Destroyer, SingletonRegistry::kMaxEntries> g_table{};
std::uint32_t g_count = 0;

} // namespace

bool SingletonRegistry::Add(Destroyer destroyer)
{
    if (destroyer == nullptr) {
        LoggerLog::Error(kTag, "Add refused: no destroy function.");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_count < kMaxEntries) {
            g_table[g_count++] = destroyer;
            return true;
        }
    }
    LoggerLog::Error(kTag, "Add refused: table full [" + std::to_string(kMaxEntries) + "]");
    return false;
}

void SingletonRegistry::DestroyAll()
{
    std::array<Destroyer, kMaxEntries> table{};
    std::uint32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        table = g_table;
        count = g_count;
        g_table.fill(nullptr);
        g_count = 0;
    }
    // Works on the local copy, so an entry added by a running destroyer lands in the emptied table
    // and waits for another DestroyAll. With three entries the calls go 2, 1, 0.
    while (count > 0)
        table[--count]();
}

std::uint32_t SingletonRegistry::GetCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

} // namespace tarn

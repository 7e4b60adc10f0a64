#include "app/logger_manager.h"
#include "common/allocator_bounds.h"
#include "log/logger_log.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Only records the request: the main thread's wait loop performs the stop.
void HandleStopSignal(int /*signal*/)
{
    tarn::LoggerManager::RequestStop();
}

bool InstallStopHandler()
{
    struct sigaction action = {};
    action.sa_handler = HandleStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGUSR1, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Ends the process without running the static destructors. Worker threads
// can outlive the stop (a cloud send in its pause before the request, a
// timer tick in flight); destroying the globals they use under them would
// crash the exit. The stop has flushed the logs; the stores commit as they go.
[[noreturn]] void EndProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check of a normal exit, which _Exit skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace

int main(int /*argc*/, char** argv)
{
    tarn::AllocatorBounds::BoundThreadCaches(argv);
    tarn::AllocatorBounds::Apply();
    std::setlocale(LC_CTYPE, "");
    if (!InstallStopHandler())
        std::perror("tarn_logger: sigaction");
    try {
        // A start whose plant settings do not load ends with a failure status
        // so that the supervisor sees it.
        EndProcess(tarn::LoggerManager::GetInstance()->Run() ? 0 : 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarn_logger: start failed: %s\n", e.what());
        try {
            tarn::LoggerLog::FlushLogs();
        } catch (...) {
        }
        EndProcess(1);
    }
}

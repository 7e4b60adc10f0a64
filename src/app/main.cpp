#include "app/logger_manager.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>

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

} // namespace

int main()
{
    std::setlocale(LC_CTYPE, "");
    if (!InstallStopHandler())
        std::perror("tarn_logger: sigaction");
    try {
        // A start whose plant settings do not load ends with a failure status
        // so that the supervisor sees it.
        return tarn::LoggerManager::GetInstance()->Run() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarn_logger: start failed: %s\n", e.what());
        return 1;
    }
}

#include "rs485/state/reboot_o_control_result.h"

#include <Poco/Thread.h>

#include "log/logger_log.h"

namespace tarn {

const std::string RebootOControlResult::kTag = "RebootOControlResult";

int RebootOControlResult::GetOControlResultResult()
{
    int remaining = budgetMs_;
    int sleeps = 0;
    while (!done_) {
        remaining -= kPollMs;
        if (remaining < 0) {
            LoggerLog::Warn(kTag, "GetOControlResultResult timeout");
            done_ = true;
            break;
        }
        Poco::Thread::sleep(kPollMs);
        ++sleeps;
    }
    return sleeps;
}

} // namespace tarn

#include "command/restart_request_command.h"

#include "command/box_tool_runner.h"
#include "command/logger_control_interface.h"
#include "log/logger_log.h"

#include <Poco/Thread.h>

#include <atomic>

namespace tarn {

const std::string RestartRequestCommand::kTag = "RestartRequestCommand";

namespace {

std::atomic<long> g_waitMs{RestartRequestCommand::kWaitMs};

} // namespace

void RestartRequestCommand::SetWaitMsForTest(long waitMs)
{
    g_waitMs.store(waitMs < 0 ? kWaitMs : waitMs);
}

SendReplyCommandPtr RestartRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        Poco::Thread::sleep(g_waitMs.load());
        control.Reboot();
        // Once more, in case the first request did not reach the daemon.
        const int rc = BoxToolRunner::SignalWatchdog();
        LoggerLog::Info(kTag, "Command result [" + std::to_string(rc) + "]");
        return CreateSuccessReply();
    });
}

} // namespace tarn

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
// Set by the request that runs the reboot; another one meanwhile has
// nothing left to do.
std::atomic<bool> g_underWay{false};

} // namespace

void RestartRequestCommand::SetWaitMsForTest(long waitMs)
{
    g_waitMs.store(waitMs < 0 ? kWaitMs : waitMs);
    g_underWay.store(false);
}

SendReplyCommandPtr RestartRequestCommand::Execute()
{
    // A stream of requests must not hold a worker each for the wait and
    // queue one reboot sequence behind the other.
    if (g_underWay.exchange(true)) {
        LoggerLog::Debug(kTag, "Reboot already under way.");
        return CreateSuccessReply();
    }
    // The box goes down once the daemon has the request; on any other way
    // out a later request tries again.
    struct Outcome
    {
        bool requested = false;
        ~Outcome()
        {
            if (!requested)
                g_underWay.store(false);
        }
    } outcome;
    SendReplyCommandPtr reply = WithLoggerControl(kTag, [this, &outcome](LoggerControlInterface& control) {
        Poco::Thread::sleep(g_waitMs.load());
        control.Reboot();
        // Once more, in case the first request did not reach the daemon.
        const int rc = BoxToolRunner::SignalWatchdog();
        LoggerLog::Info(kTag, "Command result [" + std::to_string(rc) + "]");
        outcome.requested = rc == 0;
        return CreateSuccessReply();
    });
    return reply;
}

} // namespace tarn

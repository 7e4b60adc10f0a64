/*
 * Starts programs and scripts below the box root through ProcessRunner, with each result passing
 * through ToWaitStatus on its way back to the caller.
 */
#include "command/box_tool_runner.h"

#include "common/constants.h"
#include "common/file_util.h"
#include "common/process_runner.h"

namespace tarn {
namespace {

// ProcessRunner gives 256 + the signal number for a program a signal ended.
constexpr int kSignalBase = 256;
constexpr int kExitShift = 8;

} // namespace

int BoxToolRunner::Run(const std::string& program, const std::vector<std::string>& args)
{
    return ToWaitStatus(ProcessRunner::RunUntilStop(FileUtil::BoxPath(program), args));
}

int BoxToolRunner::RunScript(const std::string& script, const std::vector<std::string>& args)
{
    // The script's path has to come first: the shell takes its first argument as the script and
    // the rest as that script's parameters.
    std::vector<std::string> shellArgs{FileUtil::BoxPath(script)};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return ToWaitStatus(ProcessRunner::RunUntilStop(kBoxShell, shellArgs));
}

int BoxToolRunner::SignalWatchdog()
{
    return Run(kBoxKillall, {kBoxKillallSignal, kBoxWatchdogDaemon});
}

// Exit code 3 becomes 3 * 256 = 768, and 265 (256 + signal 9) becomes 9. Negative results are
// sorted out first, so they pass unshifted.
int BoxToolRunner::ToWaitStatus(int exitStatus)
{
    if (exitStatus < 0)
        return exitStatus;
    if (exitStatus >= kSignalBase)
        return exitStatus - kSignalBase;
    return exitStatus << kExitShift;
}

} // namespace tarn

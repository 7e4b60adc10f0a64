#pragma once

#include <string>
#include <vector>

namespace tarn {

// Runs the box tools of the commands as programs with argument vectors (no
// shell reads any value) and gives their result as a wait status, the form
// the command replies and logs report: exit code 1 gives 256, a program
// ended by a signal gives the signal number, and one that could not be
// started -1. Calls block until the tool ends; each tool runs in a process
// group of its own, which the orderly stop ends at once (then -3): a tool
// that hangs, as a network script on a dead link may, must not hold the stop.
class BoxToolRunner
{
public:
    virtual ~BoxToolRunner() = default;

    // The program at its place below the box root.
    static int Run(const std::string& program, const std::vector<std::string>& args);
    // The script below the box root, run by the system's bash.
    static int RunScript(const std::string& script, const std::vector<std::string>& args);
    // "killall -SIGUSR1 watchdogd": the watchdog daemon reboots the box.
    static int SignalWatchdog();

    // An exit status of ProcessRunner as a wait status.
    static int ToWaitStatus(int exitStatus);
};

} // namespace tarn

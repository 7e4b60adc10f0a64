#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarn {

// Runs a box tool as one program with an argument vector: no shell ever
// reads the arguments, so every value reaches the program as exactly one
// argument. The child's standard input is empty; standard error goes where
// ours goes. Calls block until the program ends and may come from any thread.
class ProcessRunner
{
public:
    // Result when the program could not be started.
    static constexpr int kNotStarted = -1;
    // Result when the program was ended at its time limit.
    static constexpr int kTimedOut = -2;
    // Result when the orderly stop ended the program, or came before it.
    static constexpr int kEnded = -3;

    virtual ~ProcessRunner() = default;

    // The program's exit status (0 success; a program ended by a signal gives
    // 256 + the signal number), or kNotStarted.
    static int Run(const std::string& program, const std::vector<std::string>& args);

    // The same, with everything the program writes to its standard output
    // collected in output.
    static int Run(const std::string& program, const std::vector<std::string>& args, std::string& output);

    // The same with a time limit: the program runs in a process group of its
    // own, with no file of ours open but its standard streams, and when the
    // limit passes the whole group (the program and whatever it started) is
    // killed and kTimedOut returned. The group also ends when this process
    // ends, however it ends.
    static int Run(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds limit);
    // The same in a group of its own but without a time limit: a box tool
    // that may run long, which only the orderly stop ends.
    static int RunUntilStop(const std::string& program, const std::vector<std::string>& args);

    // The orderly stop: the group of every run in a group of its own (with a
    // time limit or until the stop) is killed at once and its call gives
    // kEnded, as does every later such run; nothing waits for a transfer or a
    // box tool that may hang.
    static void EndGroupedRuns();
    // Runs the step that puts a limited run's result in place unless the
    // stop has begun (false then), and keeps the stop from beginning while
    // it runs: a result takes its place before the stop or not at all.
    static bool UnlessEnded(const std::function<bool()>& step);

private:
    // A run in a group of its own; no limit when `limit` is null.
    static int RunGrouped(const std::string& program, const std::vector<std::string>& args,
                          const std::chrono::milliseconds* limit);
    // Waits for the run's keeper; ends its group at the limit, if any.
    static int Await(const std::string& program, pid_t pid, const std::chrono::milliseconds* limit);
    static int Launch(const std::string& program, const std::vector<std::string>& args, std::string* output);
};

} // namespace tarn

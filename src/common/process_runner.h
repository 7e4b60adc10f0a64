#pragma once

#include <chrono>
#include <string>
#include <vector>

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

private:
    static int Launch(const std::string& program, const std::vector<std::string>& args, std::string* output);
};

} // namespace tarn

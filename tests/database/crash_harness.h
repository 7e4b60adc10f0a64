#pragma once

// Kills a writer process (tests/database/writer) at a chosen moment and
// collects the commits it reported before it died.

#include "common/process_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// Kill rounds per crash test: TARN_CRASH_ROUNDS, 20 by default.
inline int CrashRounds()
{
    const char* given = std::getenv("TARN_CRASH_ROUNDS");
    int rounds = given != nullptr ? std::atoi(given) : 0;
    return rounds > 0 ? rounds : 20;
}

// The writer's command line with args.
inline std::vector<std::string> WriterCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
#ifdef TARN_PROGRAM_EMULATOR
    // A cross-built writer runs under the emulator that runs the tests.
    std::istringstream emulator(TARN_PROGRAM_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back(word);
#endif
    words.push_back(TARN_STORE_WRITER);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Runs the writer with args to its end; its status as ProcessRunner gives it
// (256 + the signal's number when a signal ended it), what it printed in
// output.
inline int RunWriter(const std::vector<std::string>& args, std::string& output)
{
    std::vector<std::string> words = WriterCommand(args);
    const std::string program = words.front();
    words.erase(words.begin());
    return ProcessRunner::Run(program, words, output);
}

// Starts the writer with args (its box root is ours), waits for `reports`
// commit lines (and then, when journal is given, for that journal to be hot,
// its header synced: inside the next write) and then `delayMicros` more,
// kills it with SIGKILL and returns every commit number it reported.
inline std::vector<long> RunWriterAndKill(const std::vector<std::string>& args, int reports, int delayMicros,
                                          const std::string& journal = std::string())
{
    std::vector<long> commits;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return commits;
    }
    std::vector<std::string> words = WriterCommand(args);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 3);
        int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "fork failed";
        return commits;
    }

    FILE* lines = ::fdopen(fds[0], "r");
    char line[64];
    bool killed = false;
    while (std::fgets(line, sizeof(line), lines) != nullptr) {
        commits.push_back(std::atol(line));
        if (!killed && static_cast<int>(commits.size()) >= reports) {
            for (int wait = 0; !journal.empty() && wait < 100000; ++wait) {
                std::ifstream in(journal, std::ios::binary);
                char first = 0;
                if (in.get(first) && first != 0)
                    break;
                ::usleep(50);
            }
            ::usleep(static_cast<useconds_t>(delayMicros));
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    std::fclose(lines);
    if (!killed)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself, status " << status << ", after " << commits.size() << " commits";
    return commits;
}

} // namespace test
} // namespace tarn

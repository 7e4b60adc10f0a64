#include "common/process_runner.h"

#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/Thread.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarn {
namespace {

const std::string kTag = "ProcessRunner";

// A program named by path must be an executable file; a failed exec in the
// child would otherwise look like an ordinary exit status.
bool IsRunnable(const std::string& program)
{
    if (program.empty())
        return false;
    if (program.find('/') == std::string::npos)
        return true;
    try {
        Poco::File file(program);
        return file.exists() && file.isFile() && file.canExecute();
    } catch (const Poco::Exception&) {
        return false;
    }
}

// How often a grouped run looks whether its program has ended.
constexpr long kPollMs = 20;

// The status as Poco's wait gives it: the exit code, or 256 + the signal.
int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

// In the child, before exec: only async-signal-safe calls (maxFd is found
// before the fork).
[[noreturn]] void ExecChild(const char* program, char* const* argv, long maxFd)
{
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    // The server's sockets and the log files stay ours: a hung child must
    // not hold the port after the logger restarts.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
    {
        for (long fd = 3; fd < maxFd; ++fd)
            ::close(static_cast<int>(fd));
    }
    ::execv(program, argv);
    ::_exit(127);
}

// What the keeper gets when the logger ends, and what ends the group.
constexpr int kEndSignal = SIGTERM;

void EndGroup(int)
{
    ::kill(0, SIGKILL);
}

// The child of a grouped run: the leader of a new process group, it runs the
// program in that group and ends the whole group when the logger ends,
// however it ends (a kill included), so that no transfer outlives it and
// writes on after the next start. Its own end gives the program's status.
// Only async-signal-safe calls, as in ExecChild.
[[noreturn]] void KeepChild(const char* program, char* const* argv, long maxFd, pid_t parent)
{
    ::setpgid(0, 0);
    struct sigaction end {};
    end.sa_handler = EndGroup;
    ::sigemptyset(&end.sa_mask);
    ::sigaction(kEndSignal, &end, nullptr);
    sigset_t unblock;
    ::sigemptyset(&unblock);
    ::sigaddset(&unblock, kEndSignal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::prctl(PR_SET_PDEATHSIG, kEndSignal);
    // The logger may have ended before the line above.
    if (::getppid() != parent)
        EndGroup(0);
    const pid_t pid = ::fork();
    if (pid < 0)
        ::_exit(127);
    if (pid == 0) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigemptyset(&plain.sa_mask);
        ::sigaction(kEndSignal, &plain, nullptr);
        ExecChild(program, argv, maxFd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            ::_exit(127);
    }
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    // Ended by a signal: the keeper ends by the same one.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(WTERMSIG(status), &plain, nullptr);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::kill(::getpid(), WTERMSIG(status));
    ::_exit(128 + WTERMSIG(status));
}

// The groups of the grouped runs under way, and whether the stop began.
std::mutex g_limitedMutex;
std::set<pid_t> g_limitedGroups;
bool g_ended = false;

} // namespace

void ProcessRunner::EndGroupedRuns()
{
    std::lock_guard<std::mutex> lock(g_limitedMutex);
    g_ended = true;
    for (const pid_t group : g_limitedGroups)
        ::kill(-group, SIGKILL);
}

bool ProcessRunner::UnlessEnded(const std::function<bool()>& step)
{
    std::lock_guard<std::mutex> lock(g_limitedMutex);
    return !g_ended && step();
}

int ProcessRunner::Run(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit)
{
    return RunGrouped(program, args, &limit);
}

int ProcessRunner::RunUntilStop(const std::string& program, const std::vector<std::string>& args)
{
    return RunGrouped(program, args, nullptr);
}

int ProcessRunner::RunGrouped(const std::string& program, const std::vector<std::string>& args,
                              const std::chrono::milliseconds* limit)
{
    if (!IsRunnable(program) || program.find('/') == std::string::npos) {
        LoggerLog::Debug(kTag, "Program not found [" + program + "]");
        return kNotStarted;
    }
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const long maxFd = openMax > 0 ? openMax : 1024;
    const pid_t parent = ::getpid();
    pid_t pid = 0;
    {
        // The group is known to the stop from its first moment on.
        std::lock_guard<std::mutex> lock(g_limitedMutex);
        if (g_ended)
            return kEnded;
        pid = ::fork();
        if (pid < 0) {
            LoggerLog::Error(kTag, "Run failed [" + program + "] [fork]");
            return kNotStarted;
        }
        if (pid == 0)
            KeepChild(program.c_str(), argv.data(), maxFd, parent);
        // Also here, so that the group exists before a kill can be needed.
        ::setpgid(pid, pid);
        g_limitedGroups.insert(pid);
    }
    const int result = Await(program, pid, limit);
    std::lock_guard<std::mutex> lock(g_limitedMutex);
    g_limitedGroups.erase(pid);
    return g_ended && result != 0 ? kEnded : result;
}

int ProcessRunner::Await(const std::string& program, pid_t pid, const std::chrono::milliseconds* limit)
{
    const auto deadline = limit != nullptr ? std::chrono::steady_clock::now() + *limit
                                           : std::chrono::steady_clock::time_point::max();
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ExitStatus(status);
        if (done < 0 && errno != EINTR) {
            LoggerLog::Error(kTag, "Run failed [" + program + "] [wait]");
            return kNotStarted;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        Poco::Thread::sleep(kPollMs);
    }
    LoggerLog::Warn(kTag, "Time limit reached, program ended [" + program + "] [" +
                              std::to_string(limit->count()) + " ms]");
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return kTimedOut;
}

int ProcessRunner::Run(const std::string& program, const std::vector<std::string>& args)
{
    return Launch(program, args, nullptr);
}

int ProcessRunner::Run(const std::string& program, const std::vector<std::string>& args, std::string& output)
{
    output.clear();
    return Launch(program, args, &output);
}

int ProcessRunner::Launch(const std::string& program, const std::vector<std::string>& args, std::string* output)
{
    if (!IsRunnable(program)) {
        LoggerLog::Debug(kTag, "Program not found [" + program + "]");
        return kNotStarted;
    }
    try {
        Poco::Process::Args argv(args.begin(), args.end());
        Poco::Pipe inPipe;
        Poco::Pipe outPipe;
        Poco::ProcessHandle handle =
            Poco::Process::launch(program, argv, &inPipe, output != nullptr ? &outPipe : nullptr, nullptr);
        // The child reads end of file at once instead of our standard input.
        inPipe.close();
        if (output != nullptr) {
            Poco::PipeInputStream stream(outPipe);
            Poco::StreamCopier::copyToString(stream, *output);
        }
        return handle.wait();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Run failed [" + program + "] [" + e.displayText() + "]");
        return kNotStarted;
    }
}

} // namespace tarn

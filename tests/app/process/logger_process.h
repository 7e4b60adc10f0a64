#pragma once

// Runs the built logger binary as a real process under a box root of its
// own, with the box-tool stand-ins and the plant settings a test asks for.

#include "support/test_support.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Thread.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tarn {
namespace test {

// A loopback port free right now; the logger binds it a moment later.
inline std::string FreePort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return std::to_string(socket.address().port());
}

// The text of a commandRequest, as a client posts it.
inline std::string Request(const std::string& id, const std::string& command, const std::string& requestData = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><commandRequest id=\"" + id + "\"><command>" + command +
           "</command>" + (requestData.empty() ? "" : "<requestData>" + requestData + "</requestData>") +
           "</commandRequest>";
}

inline std::string Param(const std::string& x, const std::string& value)
{
    return "<p x=\"" + x + "\">" + value + "</p>";
}

inline bool FileExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

inline bool Contains(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

// Runs a program with arguments and waits; its exit code, or -1.
inline int RunProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A fresh box root: stand-ins installed, the settings folder made. Removed
// with the object.
class LoggerBox
{
public:
    LoggerBox()
    {
        RunProgram({"/bin/sh", std::string(TARN_SOURCE_DIR) + "/platform/box/install_standins", Root()});
    }

    const std::string& Root() const { return dir_.Path(); }
    std::string Path(const std::string& absolutePath) const { return Root() + absolutePath; }

    std::string SettingsDirectory() const { return Path("/usr/local/etc/marondehome/SettingsXML"); }
    std::string SystemSettingPath() const { return SettingsDirectory() + "/SystemSetting.xml"; }
    std::string LoggerSettingPath() const { return SettingsDirectory() + "/LoggerSetting.xml"; }
    std::string HomeDirectory() const { return Path("/media/sdcard/marondehome"); }
    std::string FirstLoadPath() const { return HomeDirectory() + "/LoadSetting/SystemSetting.xml"; }
    std::string BootStatusPath() const { return Path("/var/tmp/logger_reboot"); }
    std::string UpdateFailedPath() const { return Path("/var/tmp/update_failed"); }
    std::string LogDirectory() const { return HomeDirectory() + "/Log"; }
    std::string LogPath() const { return LogDirectory() + "/Logger.log"; }
    std::string DeviceXmlDirectory() const { return Path("/usr/local/etc/marondehome/DeviceXML"); }
    // The board code the stand-in generator prints when the file exists.
    std::string BoardCodePath() const { return Path("/usr/local/bin/substratecode-generator.code"); }
    std::string ConsolePath() const { return Path("/console.txt"); }

    // Copies tests/fixtures/<fixture> to the box's SystemSetting.xml.
    bool UseSystemSetting(const std::string& fixture) const
    {
        return WriteTextFile(SystemSettingPath(), ReadTextFile(FixturePath(fixture)));
    }

    // The same, without the fixture's error and measurement windows: with no
    // window every hour is valid, so what the test waits for does not hang on
    // the time of day the suite runs at.
    bool UseSystemSettingValidAllDay(const std::string& fixture) const
    {
        std::string text = ReadTextFile(FixturePath(fixture));
        for (const std::string name : {"errorValidTime", "measurementValidTime"}) {
            const std::string open = "<" + name + ">";
            const std::string close = "</" + name + ">";
            const size_t from = text.find(open);
            const size_t to = text.find(close);
            if (from == std::string::npos || to == std::string::npos || to < from)
                return false;
            text.erase(from, to + close.size() - from);
        }
        return WriteTextFile(SystemSettingPath(), text);
    }

    // Writes LoggerSetting.xml with the given keys only; every other key
    // keeps its default.
    bool WriteLoggerSetting(const std::vector<std::pair<std::string, std::string>>& entries) const
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LoggerSetting>\n";
        for (const auto& entry : entries)
            text += "  <" + entry.first + ">" + entry.second + "</" + entry.first + ">\n";
        text += "</LoggerSetting>\n";
        return WriteTextFile(LoggerSettingPath(), text);
    }

    std::string ReadLog() const { return ReadTextFile(LogPath()); }

private:
    TempDir dir_;
};

// The logger binary started in a box. Standard output and error go to a
// file of the box; the HTTP server takes any free port. A process still
// running when the object goes away is killed.
class LoggerProcess
{
public:
    static constexpr int kStartDeadlineMs = 60000;
    static constexpr int kStopDeadlineMs = 30000;

    explicit LoggerProcess(const LoggerBox& box) : box_(box) {}

    ~LoggerProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    LoggerProcess(const LoggerProcess&) = delete;
    LoggerProcess& operator=(const LoggerProcess&) = delete;

    // $TARN_BINARY_DIR/src/tarn_logger, or the one of the build tree that
    // holds this test binary.
    static std::string BinaryPath()
    {
        const char* dir = std::getenv("TARN_BINARY_DIR");
        if (dir != nullptr && *dir != '\0')
            return std::string(dir) + "/src/tarn_logger";
        char self[4096] = {};
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
        for (int up = 0; up < 2 && path.rfind('/') != std::string::npos; ++up)
            path.erase(path.rfind('/'));
        return path + "/src/tarn_logger";
    }

    // An environment variable for the next Start, in place of the test's own.
    void SetEnvironment(const std::string& name, const std::string& value) { extraEnv_.emplace_back(name, value); }

    bool Start()
    {
        std::vector<std::pair<std::string, std::string>> own = extraEnv_;
        own.emplace_back("TARN_BOX_ROOT", box_.Root());
        // Any free port, unless the test chose one.
        bool portGiven = false;
        for (const auto& variable : extraEnv_)
            portGiven = portGiven || variable.first == "TARN_HTTP_PORT";
        if (!portGiven)
            own.emplace_back("TARN_HTTP_PORT", "0");
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            bool replaced = false;
            for (const auto& variable : own)
                replaced = replaced || text.rfind(variable.first + "=", 0) == 0;
            if (!replaced)
                env.push_back(text);
        }
        for (const auto& variable : own)
            env.push_back(variable.first + "=" + variable.second);
        std::vector<char*> envp;
        for (std::string& text : env)
            envp.push_back(&text[0]);
        envp.push_back(nullptr);

        std::string binary = BinaryPath();
        std::string console = box_.ConsolePath();
        std::vector<char*> argv = {&binary[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }

    bool Signal(int signal) { return pid_ > 0 && ::kill(pid_, signal) == 0; }

    // Waits up to the deadline for the text to appear in Logger.log.
    bool WaitForLog(const std::string& text, int deadlineMs = kStartDeadlineMs) const
    {
        for (int waited = 0; waited <= deadlineMs; waited += 50) {
            if (Contains(box_.ReadLog(), text))
                return true;
            Poco::Thread::sleep(50);
        }
        return false;
    }

    // The same for the console output (standard output and error).
    bool WaitForConsole(const std::string& text, int deadlineMs = kStartDeadlineMs) const
    {
        for (int waited = 0; waited <= deadlineMs; waited += 50) {
            if (Contains(ConsoleOutput(), text))
                return true;
            Poco::Thread::sleep(50);
        }
        return false;
    }

    // Waits up to the deadline for the process to end; true with its exit
    // code, or 128 + the signal that ended it.
    bool WaitForExit(int* exitCode, int deadlineMs = kStopDeadlineMs)
    {
        for (int waited = 0; pid_ > 0 && waited <= deadlineMs; waited += 50) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            Poco::Thread::sleep(50);
        }
        return false;
    }

    // Starts, waits for the end of the start-up (the first flush of the log
    // follows it), sends the signal and waits for the exit.
    bool RunUntilSignal(int signal, int* exitCode)
    {
        return Start() && WaitForLog("StartLogging. Summary interval") && Signal(signal) && WaitForExit(exitCode);
    }

    std::string ConsoleOutput() const { return ReadTextFile(box_.ConsolePath()); }
    pid_t Pid() const { return pid_; }

private:
    const LoggerBox& box_;
    pid_t pid_ = -1;
    std::vector<std::pair<std::string, std::string>> extraEnv_;
};

} // namespace test
} // namespace tarn

#pragma once

// The demo plant for the process tests: its device definitions in a box and
// the RS485 daemon stand-in serving it as its own process.

#include "app/process/logger_process.h"

#include <Poco/File.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace test {

constexpr int kWaitMs = 60000;

// Polls the condition every 50 ms for at most limitMs.
inline bool WaitForWithin(const std::function<bool()>& condition, int limitMs)
{
    for (int waited = 0; waited <= limitMs; waited += 50) {
        if (condition())
            return true;
        Poco::Thread::sleep(50);
    }
    return false;
}

inline bool WaitFor(const std::function<bool()>& condition)
{
    return WaitForWithin(condition, kWaitMs);
}

// The text with the first from replaced by to.
inline std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// How often part occurs in text, overlaps included.
inline int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The device definitions the demo settings name, under the names they use.
inline void InstallDemoDefinitions(const LoggerBox& box)
{
    Poco::File(box.DeviceXmlDirectory()).createDirectories();
    for (const auto& definition : std::vector<std::pair<std::string, std::string>>{
             {"tarn_power_tp55k_rtu.xml", "TarnPowerTP55K.xml"},
             {"tarn_sensor_ir2_ascii.xml", "TarnSensorIR2.xml"},
             {"tarn_meter_tm3t_tcp.xml", "TarnMeterTM3T.xml"}})
        Poco::File(FixturePath("devices/" + definition.first)).copyTo(box.DeviceXmlDirectory() + "/" + definition.second);
}

// The RS485 daemon stand-in as its own process, its output in a file.
class DaemonProgram
{
public:
    DaemonProgram(const std::vector<std::string>& arguments, const std::string& output) : arguments_(arguments)
    {
        arguments_.insert(arguments_.begin(), TARN_RS485D_PROGRAM);
        output_ = output;
    }
    ~DaemonProgram() { Kill(); }
    DaemonProgram(const DaemonProgram&) = delete;
    DaemonProgram& operator=(const DaemonProgram&) = delete;

    bool Start()
    {
        std::vector<char*> argv;
        for (auto& word : arguments_)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        ++starts_;
        for (int waited = 0; waited <= kWaitMs; waited += 50) {
            if (Contains(ReadTextFile(output_), "serving [") && Count("serving [") >= starts_)
                return true;
            Poco::Thread::sleep(50);
        }
        return false;
    }
    // SIGTERM and the exit status, or -1.
    int Stop()
    {
        if (pid_ <= 0 || ::kill(pid_, SIGTERM) != 0)
            return -1;
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int Count(const std::string& text) const
    {
        const std::string all = ReadTextFile(output_);
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    void Kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    std::vector<std::string> arguments_;
    std::string output_;
    pid_t pid_ = -1;
    int starts_ = 0;
};

// The log holds the device's communication-error row once, and after it
// its recovery row once.
inline bool OneErrorThenOneRecovery(const std::string& log, const std::string& physicalId)
{
    const std::string detect = "[" + physicalId + "] Communication error detect.";
    const std::string recover = "[" + physicalId + "] Communication error recover detect.";
    return Count(log, detect) == 1 && Count(log, recover) == 1 && log.find(detect) < log.find(recover);
}

} // namespace test
} // namespace tarn

#pragma once

#include "config/file_replacement.h"

#include <chrono>
#include <functional>
#include <string>

namespace tarn {

// File transfers through the box's SFTP script (logger setting
// SFTPOperationScriptPath). The script gets exactly six arguments: server,
// user, password, operation word, source, destination, each one argument
// that no shell reads. A value that begins with "-" or holds a control
// character is refused before the script runs. Each call blocks until the
// script ends, at most for the time limit; true when it exits with status 0.
// A fetch onto the box writes to a temporary name beside its destination,
// which replaces the destination only when the script succeeded: a failed
// or ended transfer leaves the destination as it was. The orderly stop ends
// a transfer under way at once (ProcessRunner::EndGroupedRuns), and no
// fetched file replaces its destination once the stop has begun.
// A transfer that hangs would otherwise hold the command lock, and with it
// every later command (a remote reboot included), for good.
class SftpUtil
{
public:
    // The time limit of one run of the script, after which it is ended and
    // the call fails.
    static constexpr long kTimeLimitMs = 300000;
    // Another limit for a test or demo run, in milliseconds (1 .. kTimeLimitMs).
    static const std::string kTimeLimitEnv; // "TARN_SFTP_TIME_LIMIT_MS"

    virtual ~SftpUtil() = default;

    // kTimeLimitMs, or the one the environment sets.
    static std::chrono::milliseconds TimeLimit();

    // Asked about a fetched file, written whole at path, before it takes its
    // destination's place; false keeps the destination as it was.
    using Check = std::function<bool(const std::string& path)>;

    static bool Put(const std::string& source, const std::string& destination);
    static bool Get(const std::string& source, const std::string& destination);
    // Get, with the fetched file checked before it replaces the destination.
    static bool GetChecked(const std::string& source, const std::string& destination, const Check& check);
    // destination is a local folder ending with "/".
    static bool GetAll(const std::string& source, const std::string& destination);

private:
    static bool Run(const std::string& operation, const std::string& source, const std::string& destination);
    // Run into a FileReplacement of the destination, committed on success.
    static bool RunReplacing(const std::string& operation, const std::string& source,
                             const std::string& destination, FileReplacement::Kind kind, const Check& check);
};

} // namespace tarn

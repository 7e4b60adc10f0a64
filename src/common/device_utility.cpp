/*
 * Gets the board code by running a tool below the box root, taking the last line it prints and
 * keeping the first non-empty result.
 */
#include "common/device_utility.h"

#include "common/file_util.h"
#include "common/process_runner.h"
#include "log/logger_log.h"

#include <Poco/String.h>

#include <cstdio>
#include <mutex>

namespace tarn {
namespace {

const std::string kTag = "DeviceUtility";
const std::string kTool = "/usr/local/bin/substratecode-generator";

std::string LastLine(const std::string& text)
{
    std::string body = text;
    // Without this the search below would stop at the final newline: "a\nb\n" would give an empty
    // line, not "b".
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    size_t newline = body.rfind('\n');
    return newline == std::string::npos ? body : body.substr(newline + 1);
}

} // namespace

std::string DeviceUtility::GetSubstrateCode()
{
    static std::mutex mutex;
    static std::string code;
    // Held while the tool runs, so callers arriving together wait for one result.
    std::lock_guard<std::mutex> lock(mutex);
    if (code.empty())
        code = ReadSubstrateCode(FileUtil::BoxPath(kTool));
    return code;
}

std::string DeviceUtility::ReadSubstrateCode(const std::string& toolPath)
{
    std::string output;
    // Other exit statuses are not failures here; their output is still used.
    if (ProcessRunner::Run(toolPath, {}, output) == ProcessRunner::kNotStarted) {
        LoggerLog::Fatal(kTag, "popen substratecode-generator error.");
        return std::string();
    }
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    return Poco::trim(LastLine(output));
}

} // namespace tarn

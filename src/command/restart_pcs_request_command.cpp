#include "command/restart_pcs_request_command.h"

#include "acquisition/logging_manager.h"
#include "command/box_tool_runner.h"
#include "common/constants.h"
#include "log/logger_log.h"

#include <algorithm>
#include <cctype>

namespace tarn {

const std::string RestartPcsRequestCommand::kTag = "RestartPcsRequestCommand";

namespace {

constexpr std::size_t kParameterLength = 4;

bool IsFourDigits(const std::string& text)
{
    return text.size() == kParameterLength &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

SendReplyCommandPtr RestartPcsRequestCommand::Execute()
{
    const std::string parameter = GetParameters().Get(1);
    // Anything but "CCAA" is refused before the box is touched: a wrong
    // value must not reboot the whole box.
    if (!IsFourDigits(parameter)) {
        const std::string message = "Parameter error. [" + parameter + "]";
        LoggerLog::Debug(kTag, message);
        return CreateFailureReply(kResultCode400, message);
    }
    const int channel = std::stoi(parameter.substr(0, 2));
    const int address = std::stoi(parameter.substr(2, 2));
    // The outcome of the restart is not reported.
    LoggingManager::GetInstance()->RestartPcs(channel, address);
    const int rc = BoxToolRunner::SignalWatchdog();
    LoggerLog::Info(kTag, "Command result [" + std::to_string(rc) + "]");
    return CreateSuccessReply();
}

} // namespace tarn

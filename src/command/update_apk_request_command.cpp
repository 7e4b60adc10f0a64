#include "command/update_apk_request_command.h"

#include "command/box_tool_runner.h"
#include "common/constants.h"
#include "log/logger_log.h"

namespace tarn {

const std::string UpdateApkRequestCommand::kTag = "UpdateApkRequestCommand";

SendReplyCommandPtr UpdateApkRequestCommand::Execute()
{
    const int rc = BoxToolRunner::RunScript(kBoxPackageUpdateScript, {});
    LoggerLog::Info(kTag, "package_newest result [" + std::to_string(rc) + "]");
    if (rc != 0)
        return CreateFailureReply(kResultCode500, "execute command error. [" + std::to_string(rc) + "]");
    return CreateSuccessReply();
}

} // namespace tarn

/*
 * Hands the package update script and its argument "package_newest" to RunScriptReply, whose
 * result is the answer.
 */
#include "command/update_apk_request_command.h"

#include "common/constants.h"

namespace tarn {

const std::string UpdateApkRequestCommand::kTag = "UpdateApkRequestCommand";

SendReplyCommandPtr UpdateApkRequestCommand::Execute()
{
    return RunScriptReply(kTag, kBoxPackageUpdateScript, "package_newest");
}

} // namespace tarn

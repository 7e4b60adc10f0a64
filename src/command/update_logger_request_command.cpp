/*
 * Accepts the command without acting on it: Execute returns a null reply.
 */
#include "command/update_logger_request_command.h"

namespace tarn {

SendReplyCommandPtr UpdateLoggerRequestCommand::Execute()
{
    return nullptr;
}

} // namespace tarn

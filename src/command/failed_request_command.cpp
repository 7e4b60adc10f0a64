/*
 * Sends a failure down the ordinary command path: the constructor gives the base only the id, and
 * Execute builds the failure response from that id and the stored detail.
 */
#include "command/failed_request_command.h"

#include "cloud/document/command_document.h"

namespace tarn {

FailedRequestCommand::FailedRequestCommand(const std::string& id, std::shared_ptr<CommandDetailElement> detail)
    : ReceiveRequestCommand(id, std::string(), nullptr), detail_(std::move(detail))
{
}

FailedRequestCommand::~FailedRequestCommand() = default;

SendReplyCommandPtr FailedRequestCommand::Execute()
{
    return std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(false, GetId(), detail_, nullptr));
}

} // namespace tarn

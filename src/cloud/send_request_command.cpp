/*
 * Passes its document to the base class, which does all the work.
 */
#include "cloud/send_request_command.h"

namespace tarn {

SendRequestCommand::SendRequestCommand(PVXMLDocumentPtr document) : SendReplyCommand(std::move(document))
{
}

SendRequestCommand::~SendRequestCommand() = default;

} // namespace tarn

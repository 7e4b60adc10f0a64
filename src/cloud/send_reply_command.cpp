/*
 * Keeps a cloud document and turns it into text on request, with empty text for none.
 */
#include "cloud/send_reply_command.h"

namespace tarn {

SendReplyCommand::SendReplyCommand(PVXMLDocumentPtr document) : document_(std::move(document))
{
}

SendReplyCommand::~SendReplyCommand() = default;

std::string SendReplyCommand::ToString() const
{
    return document_ ? document_->ToString() : std::string();
}

} // namespace tarn

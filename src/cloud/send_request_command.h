#pragma once

#include "cloud/send_reply_command.h"

#include <memory>

namespace tarn {

// Holds a request document for the cloud.
class SendRequestCommand : public SendReplyCommand
{
public:
    explicit SendRequestCommand(PVXMLDocumentPtr document);
    ~SendRequestCommand() override;
};

} // namespace tarn

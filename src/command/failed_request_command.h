#pragma once

#include "cloud/document/command_detail_element.h"
#include "command/receive_request_command.h"

#include <memory>
#include <string>

namespace tarn {

// The command that only answers a failure: no name, no requestData, and the
// detail (code and message) it answers with.
class FailedRequestCommand : public ReceiveRequestCommand
{
public:
    FailedRequestCommand(const std::string& id, std::shared_ptr<CommandDetailElement> detail);
    ~FailedRequestCommand() override;

    SendReplyCommandPtr Execute() override;

private:
    std::shared_ptr<CommandDetailElement> detail_;
};

} // namespace tarn

#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "UploadNormalLog": flushes the logs and sends the main log file to a path
// of the SFTP server (parameter 1); answers the file name.
class UploadNormalLogRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "UploadNormalLogRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn

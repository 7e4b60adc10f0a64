#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

class LoggerControlInterface;

// "RestoreConfigForLogger": fetches the plant settings the cloud keeps for
// plant id (parameter 1) and logger id (2) from the server URL (3), makes
// them the settings in force, clears the two histories and restarts logging.
// Settings that do not load or cannot be saved change nothing.
class RestoreConfigRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "RestoreConfigRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;

private:
    SendReplyCommandPtr Run(LoggerControlInterface& control);
};

} // namespace tarn

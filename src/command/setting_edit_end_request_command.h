#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

class LoggerControlInterface;

// "SettingEditEndForLogger": takes the `logger` element of requestData as the
// new plant settings. They are checked on a scratch manager, stamped with the
// box's own attributes and, with cloud cooperation on, sent to the cloud,
// whose answer becomes the settings; only then is the file saved, logging
// restarted on it and the edit closed. Every failure leaves the edit open,
// and one before the save leaves the settings and logging as they were.
// Without requestData it only closes the edit.
class SettingEditEndRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "SettingEditEndRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;

private:
    SendReplyCommandPtr Run(LoggerControlInterface& control);
};

} // namespace tarn

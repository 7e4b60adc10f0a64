#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "Restart": waits 2000 ms, stops logging in order and has the watchdog
// daemon reboot the box; the reply reaches the sender only if the box is
// still up.
class RestartRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "RestartRequestCommand"

    static constexpr long kWaitMs = 2000;

    // Test seam: the wait before the reboot; a negative value restores it.
    static void SetWaitMsForTest(long waitMs);

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn

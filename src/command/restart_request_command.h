#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "Restart": waits 2000 ms, stops logging in order and has the watchdog
// daemon reboot the box; the reply reaches the sender only if the box is
// still up. While a reboot is under way (from its start until the box goes
// down) a further request answers SUCCESS at once and does nothing.
class RestartRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "RestartRequestCommand"

    static constexpr long kWaitMs = 2000;

    // Test seam: the wait before the reboot (a negative value restores it),
    // and no reboot under way.
    static void SetWaitMsForTest(long waitMs);

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn

#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetMeasurementData": starts the resend of the stored measurements of a
// period (parameters 1 start and 2 end as "%Y%m%d%H%M%S", 3 an optional
// common id) and answers at once.
class GetMeasurementDataCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetMeasurementDataCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn

// Runs arbitrary text as a command request through the executor. Every
// command name creates a probe that walks the numbered parameters and
// answers them, so the parse, the look-ups, the parameter walk and the reply
// are fuzzed and no box tool or service is ever reached.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/receive_request_command.h"
#include "command/receive_request_command_executor.h"
#include "log/logger_log.h"

namespace {

class ProbeCommand : public tarn::ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    tarn::SendReplyCommandPtr Execute() override
    {
        const tarn::CommandParameters parameters = GetParameters();
        auto data = std::make_shared<tarn::ResponseDataElement>();
        for (int x = 1; x <= 4; ++x)
            data->AddChild(std::make_shared<tarn::RecordDataElement>(parameters.Get(x), x));
        // The name as written goes back into the reply too.
        data->AddChild(std::make_shared<tarn::RecordDataElement>(GetName(), 5));
        if (parameters.Get(1) == "none")
            return nullptr;
        return CreateSuccessReply(data);
    }
};

bool Prepare()
{
    // Every failure path logs a Warn line; the console would slow the run.
    tarn::LoggerLog::SetLogLevel(4);
    tarn::ReceiveRequestCommandExecutor::SetTestCommandFactory(
        [](const std::string& id, const std::string& name, const Poco::XML::Node* requestData) {
            return std::make_shared<ProbeCommand>(id, name, requestData);
        });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static const bool prepared = Prepare();
    (void)prepared;
    const std::string text(reinterpret_cast<const char*>(input), size);
    tarn::ReceiveRequestCommandExecutor executor;
    const std::string reply = executor.Execute(text);
    // The executor answers every input.
    if (reply.empty())
        __builtin_trap();
    return 0;
}

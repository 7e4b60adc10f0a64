/*
 * Reads one property of an ECHONET Lite device through the LoggingManager and answers it as a
 * single record. Incomplete parameters are refused with code 400 before the manager is asked.
 */
#include "command/read_from_echonet_device_command.h"

#include "acquisition/logging_manager.h"
#include "cloud/document/command_document.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/echonet_access_parameters.h"
#include "common/constants.h"

namespace tarn {
namespace {

const std::string kParameterError = "Parameter error.";

} // namespace

SendReplyCommandPtr ReadFromEchonetDeviceCommand::Execute()
{
    const auto parameters = EchonetAccessParameters::FromCommand(GetParameters(), EchonetAccessParameters::kReadCount);
    if (!EchonetAccessParameters::AllGiven(parameters, EchonetAccessParameters::kReadCount))
        return CreateFailureReply(kResultCode400, kParameterError);
    const std::string value = LoggingManager::GetInstance()->ReadEchonetDevice(parameters);
    // A failed read still carries its (empty) record.
    auto responseData = std::make_shared<ResponseDataElement>();
    responseData->AddChild(std::make_shared<RecordDataElement>(value, 1));
    // An empty value is what marks a failed read, so it decides the status. CreateValueReply would
    // not do here, as it answers SUCCESS even for an empty value.
    return std::make_shared<SendReplyCommand>(
        MakeCommandResponseDocument(!value.empty(), GetId(), nullptr, responseData));
}

} // namespace tarn

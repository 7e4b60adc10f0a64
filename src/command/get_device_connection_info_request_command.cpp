/*
 * Checks the search parameters, has the logging manager look for the device, and turns its result
 * into numbered text records. Bad parameters and a missing result end in a failure reply; a result
 * object of either outcome is sent as a success reply. Execute blocks while the logging manager
 * works.
 */
#include "command/get_device_connection_info_request_command.h"

#include "acquisition/logging_manager.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/device_search_parameters.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"
#include "rs485/device/rs485_device_scan_info.h"

#include <vector>

namespace tarn {

const std::string GetDeviceConnectionInfoRequestCommand::kTag = "GetDeviceConnectionInfoRequestCommand";

namespace {

const std::string kParameterError = "Parameter error.";

// Success is judged by the error code, not the value, so "0" is accepted as a number. value is
// written even when the conversion fails.
bool IsNumber(const std::string& text, int& value)
{
    int error = 0;
    value = StringUtil::ToInt(text, &error);
    return error == 0;
}

// Every required key, with a channel and Modbus address that are numbers
// and an RS485 address the daemon's block has a slot for.
bool IsComplete(const DeviceSearchParameters::Map& parameters)
{
    // Empty texts were dropped when the map was built, so a missing key covers both absent and
    // empty. Model name and version are not required. This loop must precede the at() calls below,
    // which throw on a missing key.
    for (const std::string* key : {&kParamManufacture, &kParamRs485Address, &kParamModbusAddress, &kParamChannelNumber}) {
        if (parameters.find(*key) == parameters.end())
            return false;
    }
    int channel = 0;
    int address = 0;
    int modbusAddress = 0;
    // The && order matters: address has to be converted before the range check reads it.
    return IsNumber(parameters.at(kParamChannelNumber), channel) &&
           IsNumber(parameters.at(kParamModbusAddress), modbusAddress) &&
           IsNumber(parameters.at(kParamRs485Address), address) && AccessBlockLayout::IsAddress(address);
}

} // namespace

SendReplyCommandPtr GetDeviceConnectionInfoRequestCommand::Execute()
{
    const auto parameters = DeviceSearchParameters::FromCommand(GetParameters(), false);
    // Passing this check also makes the at() call in the log line below valid.
    if (!IsComplete(parameters))
        return CreateFailureReply(kResultCode400, kParameterError);
    LoggerLog::Debug(kTag, "[" + parameters.at(kParamManufacture) + "]");
    const auto result = LoggingManager::GetInstance()->GetDeviceConnectionInfo(parameters);
    // A null result means that there is no outcome to report, unlike a search that ran and failed,
    // which arrives as a result object.
    if (!result)
        return CreateFailureReply(kResultCode500, "");
    LoggerLog::Debug(kTag, "Result [" + std::to_string(result->GetResult()) + "]");
    std::vector<std::string> texts;
    result->ToResultList(texts);
    auto responseData = std::make_shared<ResponseDataElement>();
    int x = 0;
    for (const std::string& text : texts)
        responseData->AddChild(std::make_shared<RecordDataElement>(text, ++x));
    return CreateSuccessReply(responseData);
}

} // namespace tarn

/*
 * Asks the logging manager for a device's serial number and answers two records: the outcome word,
 * then either the serial or the status number. A failed read is therefore still a success reply,
 * and the caller has to look at the first record.
 */
#include "command/get_device_serial_request_command.h"

#include "acquisition/logging_manager.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/device_search_parameters.h"
#include "common/constants.h"
#include "log/logger_log.h"
#include "rs485/device/rs485_device_serial_result.h"

namespace tarn {

const std::string GetDeviceSerialRequestCommand::kTag = "GetDeviceSerialRequestCommand";

SendReplyCommandPtr GetDeviceSerialRequestCommand::Execute()
{
    // Empty texts are kept so that every key exists, which the at() call below relies on; nothing
    // is refused here for being empty.
    const auto parameters = DeviceSearchParameters::FromCommand(GetParameters(), true);
    LoggerLog::Debug(kTag, "[" + parameters.at(kParamManufacture) + "]");
    const auto result = LoggingManager::GetInstance()->GetSerialFromDevice(parameters);
    // A null result is folded into a status of its own. That status must differ from kStatusRead,
    // because the branch below dereferences result.
    const int status = result ? result->GetStatus() : RS485DeviceSerialResult::kStatusNoResult;
    auto responseData = std::make_shared<ResponseDataElement>();
    if (status == RS485DeviceSerialResult::kStatusRead) {
        responseData->AddChild(std::make_shared<RecordDataElement>(kScanSuccess, 1));
        responseData->AddChild(std::make_shared<RecordDataElement>(result->GetSerial(), 2));
    } else {
        responseData->AddChild(std::make_shared<RecordDataElement>(kScanFailure, 1));
        responseData->AddChild(std::make_shared<RecordDataElement>(std::to_string(status), 2));
    }
    return CreateSuccessReply(responseData);
}

} // namespace tarn

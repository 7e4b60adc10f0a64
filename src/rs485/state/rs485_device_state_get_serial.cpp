#include "rs485/state/rs485_device_state_get_serial.h"

#include "common/device_connection_utility.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation.h"
#include "device/response_condition.h"
#include "device/variable/variable_string.h"
#include "device/variables.h"
#include "log/logger_log.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_serial_result.h"

namespace tarn {

const std::string RS485DeviceStateGetSerial::kTag = "RS485DeviceStateGetSerial";

namespace {

const std::string kSerialVariableName = "SerialNumber";

void SetSerial(RS485DeviceController& device, const std::string& serial, int status)
{
    device.SetSerialResult(std::make_shared<RS485DeviceSerialResult>(serial, status));
}

// Logs why no serial text was read and stores the empty result.
void SetNoSerial(RS485DeviceController& device, const std::string& reason, int status)
{
    LoggerLog::Debug(RS485DeviceStateGetSerial::kTag, reason);
    SetSerial(device, std::string(), status);
}

} // namespace

RS485DeviceStateGetSerial* RS485DeviceStateGetSerial::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateGetSerial* const instance = new RS485DeviceStateGetSerial();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateGetSerial::MakeQuery(RS485DeviceController& device)
{
    return OperationByMode(device, kDevModeSerial);
}

void RS485DeviceStateGetSerial::OnResponse(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateGetSerial::SetupNextOperation(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateGetSerial::RequestRestart(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateGetSerial::OnCommunicationError(RS485DeviceController& device, int status)
{
    const bool timedOut = DeviceConnectionUtility::IsTimeOut(status);
    SetSerial(device, std::string(),
              timedOut ? RS485DeviceSerialResult::kStatusTimeOut : RS485DeviceSerialResult::kStatusFailed);
}

void RS485DeviceStateGetSerial::OnReceiveSuccess(RS485DeviceController& device)
{
    const std::shared_ptr<ResponseCondition> result = device.GetResponseCondition();
    if (!result) {
        SetNoSerial(device, "ResponseCondition is nullptr.", RS485DeviceSerialResult::kStatusUnusable);
        return;
    }
    const DeviceOperation* definition = device.GetDefinition();
    if (definition == nullptr) {
        SetNoSerial(device, "DeviceOperation is nullptr.", RS485DeviceSerialResult::kStatusUnusable);
        return;
    }
    const Variables* variables = definition->GetVariables();
    if (variables == nullptr) {
        SetNoSerial(device, "Variables is nullptr.", RS485DeviceSerialResult::kStatusUnusable);
        return;
    }
    const std::shared_ptr<Variableinformation> variable = variables->GetVariable(kSerialVariableName);
    if (!variable) {
        SetNoSerial(device, "VariableInfo SerialNumber is not exist.", RS485DeviceSerialResult::kStatusRead);
        return;
    }
    const auto* text = dynamic_cast<const VariableString*>(variable.get());
    if (text == nullptr) {
        SetNoSerial(device, "VariableInfo is not String.", RS485DeviceSerialResult::kStatusRead);
        return;
    }
    const std::string serial = text->ReadString(result->GetDataStart(), result->GetDataLength(),
                                                result->GetBaseAddress());
    LoggerLog::Debug(kTag, "Serial is [" + serial + "]");
    SetSerial(device, serial, RS485DeviceSerialResult::kStatusRead);
}

bool RS485DeviceStateGetSerial::BeforeAccess(RS485DeviceController& device)
{
    (void)device;
    return true;
}

} // namespace tarn

#include "rs485/state/rs485_device_state_logging.h"

#include "device/condition.h"
#include "device/response_condition.h"
#include "rs485/device/current_operation.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/operation_controller.h"
#include "rs485/state/rs485_device_state_connection_error_check.h"
#include "rs485/state/rs485_device_state_restart.h"

namespace tarn {

RS485DeviceStateLogging* RS485DeviceStateLogging::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateLogging* const instance = new RS485DeviceStateLogging();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateLogging::MakeQuery(RS485DeviceController& device)
{
    CurrentOperation* current = device.GetCurrentOperation();
    std::shared_ptr<OperationInfo> operation = OperationById(device, current->GetOperationId());
    if (operation || device.GetDefinition() == nullptr) {
        return operation;
    }
    // An id the definition lacks (a condition's Action, a sequence entry)
    // would write no request, so no reply would ever move the device on
    // again: the sequence goes on with its next operation instead.
    OperationController* sequence = device.GetOperationController();
    const size_t length = sequence != nullptr ? sequence->GetOperationIds().size() : 0;
    for (size_t tried = 0; !operation && tried < length; ++tried) {
        const int missing = current->GetOperationId();
        current->Set(sequence->NextOperation(), false);
        device.WarnMissingOperation(missing);
        operation = OperationById(device, current->GetOperationId());
    }
    return operation;
}

void RS485DeviceStateLogging::OnResponse(RS485DeviceController& device)
{
    const std::shared_ptr<ResponseCondition> result = device.GetResponseCondition();
    if (!result) {
        return;
    }
    RS485DeviceError* error = device.GetDeviceError();
    const CurrentOperation* current = device.GetCurrentOperation();
    OperationController* sequence = device.GetOperationController();
    if (result->IsError()) {
        // An error with a follow-up operation is left to that operation.
        const Condition* matched = result->GetCondition();
        if (matched != nullptr && matched->GetActionOperationId() == -1) {
            error->UpdateOperationErrors(device, current->GetOperationId(), result->GetOccurringList(),
                                         result->GetNotOccurringList());
        }
        if (current->IsSequenceOperation() && sequence != nullptr) {
            sequence->SetErrorFlag(true);
        }
        return;
    }
    if (current->IsActionOperation()) {
        error->RecoverOperation(device, current->GetOperationId());
        return;
    }
    if (sequence != nullptr) {
        sequence->SetErrorFlag(false);
    }
    if (sequence == nullptr || !sequence->HasErrorFlag()) {
        error->RecoverAllOperations(device);
    }
}

void RS485DeviceStateLogging::SetupNextOperation(RS485DeviceController& device)
{
    int id = -1;
    bool action = false;
    const std::shared_ptr<ResponseCondition> result = device.GetResponseCondition();
    if (result && result->GetCondition() != nullptr) {
        id = result->GetCondition()->GetActionOperationId();
        action = true;
    }
    if (id == -1) {
        // The sequence goes on where it stopped before the action.
        OperationController* sequence = device.GetOperationController();
        id = sequence != nullptr ? sequence->NextOperation() : -1;
        action = false;
    }
    device.GetCurrentOperation()->Set(id, action);
}

void RS485DeviceStateLogging::RequestRestart(RS485DeviceController& device)
{
    device.SetState(RS485DeviceStateRestart::GetInstance());
}

void RS485DeviceStateLogging::OnCommunicationError(RS485DeviceController& device, int status)
{
    // Until the failure has lasted the waiting time the same operation is
    // asked again.
    if (device.GetDeviceError()->CommunicationErrorDetect(device, status)) {
        StopAtReplyTime(device);
        device.SetState(RS485DeviceStateConnectionErrorCheck::GetInstance());
    }
}

void RS485DeviceStateLogging::OnReceiveSuccess(RS485DeviceController& device)
{
    RS485DeviceError* error = device.GetDeviceError();
    error->ClearFirstFailureTime();
    // In error checking the recovery is that state's to report.
    if (error->IsRaised() && device.GetState() != RS485DeviceStateConnectionErrorCheck::GetInstance()) {
        error->CommunicationErrorRecover(device);
    }
    device.DecodeMeasurementData();
}

bool RS485DeviceStateLogging::BeforeAccess(RS485DeviceController& device)
{
    CheckOutputControl(device);
    return true;
}

} // namespace tarn

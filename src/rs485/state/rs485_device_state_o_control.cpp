#include "rs485/state/rs485_device_state_o_control.h"

#include "device/condition.h"
#include "device/response_condition.h"
#include "log/logger_log.h"
#include "rs485/device/current_operation.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/operation_controller.h"
#include "rs485/state/rs485_device_state_connection_error_check.h"
#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/state/rs485_device_state_restart.h"

namespace tarn {

const std::string RS485DeviceStateOControl::kTag = "RS485DeviceStateOControl";

RS485DeviceStateOControl* RS485DeviceStateOControl::GetInstance()
{
    // A function-local static: two channels starting together still build
    // one instance. Never destroyed, like every device state.
    static RS485DeviceStateOControl* const instance = new RS485DeviceStateOControl();
    return instance;
}

std::shared_ptr<OperationInfo> RS485DeviceStateOControl::MakeQuery(RS485DeviceController& device)
{
    CurrentOperation* current = device.GetOControlCurrentOperation();
    OperationController* sequence = device.GetOControlOperationController();
    if (current == nullptr || sequence == nullptr) {
        return nullptr;
    }
    std::shared_ptr<OperationInfo> operation = OperationById(device, current->GetOperationId());
    // No sequence started (the control could not start it): nothing to send.
    if (current->GetOperationId() == -1) {
        return operation;
    }
    // An id the definition lacks (a condition's Action, a sequence entry)
    // would write no request and hold the device here for good: the
    // sequence goes on, and a pass that ends so hands the device back.
    while (!operation && device.GetDefinition() != nullptr) {
        const int missing = current->GetOperationId();
        if (sequence->GetPassCount() >= 1) {
            device.WarnMissingOperation(missing);
            device.FinishOControl();
            RS485DeviceState* back = device.GetState();
            return back != nullptr && back != this ? back->MakeQuery(device) : nullptr;
        }
        current->Set(sequence->NextOperation(), false);
        device.WarnMissingOperation(missing);
        operation = OperationById(device, current->GetOperationId());
    }
    return operation;
}

void RS485DeviceStateOControl::OnResponse(RS485DeviceController& device)
{
    (void)device;
}

void RS485DeviceStateOControl::SetupNextOperation(RS485DeviceController& device)
{
    const std::shared_ptr<ResponseCondition> result = device.GetResponseCondition();
    if (!result) {
        device.MarkOControlFailed();
        UpdatePracticeCountAndCheckNextOperation(device);
        return;
    }
    if (result->IsError()) {
        LoggerLog::Info(kTag, "SetupNextOperation Output control can not be set.");
        device.MarkOControlFailed();
        UpdatePracticeCountAndCheckNextOperation(device);
        return;
    }
    OperationController* sequence = device.GetOControlOperationController();
    CurrentOperation* current = device.GetOControlCurrentOperation();
    if (sequence == nullptr || current == nullptr) {
        return;
    }
    // The stop command's good reply can put the device here before its own
    // handling ends; that reply must not move the new sequence on.
    if (result->GetOperationId() != current->GetOperationId()) {
        return;
    }
    if (sequence->GetPassCount() >= 1) {
        device.FinishOControl();
        return;
    }
    int id = -1;
    bool action = false;
    if (result->GetCondition() != nullptr) {
        id = result->GetCondition()->GetActionOperationId();
        action = true;
    }
    if (id == -1) {
        id = sequence->NextOperation();
        action = false;
    }
    sequence->ResetPractice();
    current->Set(id, action);
}

void RS485DeviceStateOControl::RequestRestart(RS485DeviceController& device)
{
    device.SetState(RS485DeviceStateRestart::GetInstance());
}

void RS485DeviceStateOControl::OnCommunicationError(RS485DeviceController& device, int status)
{
    // A time-out that the response's TIMEOUT condition answered has moved
    // the sequence on already; moving again would skip an operation.
    if (!device.IsTimeoutAnswered()) {
        device.MarkOControlFailed();
        UpdatePracticeCountAndCheckNextOperation(device);
    }
    // Counted in the escalation, without leaving output control.
    RS485DeviceError* error = device.GetDeviceError();
    if (error->CommunicationErrorDetect(device, status)) {
        StopAtReplyTime(device);
    }
}

void RS485DeviceStateOControl::OnReceiveSuccess(RS485DeviceController& device)
{
    // No values are decoded in output control; but a good answer, to a write
    // or a read, ends a failure run and counts towards the recovery as it
    // does in the state the device came from.
    RS485DeviceError* error = device.GetDeviceError();
    error->ClearFirstFailureTime();
    if (error->IsRaised() && error->CommunicationErrorRecover(device) &&
        device.GetSavedState() == RS485DeviceStateConnectionErrorCheck::GetInstance()) {
        // The error checking it came from has no recovery left to wait for.
        device.SetSavedState(RS485DeviceStateLogging::GetInstance());
    }
}

bool RS485DeviceStateOControl::BeforeAccess(RS485DeviceController& device)
{
    CheckOutputControl(device);
    return true;
}

void RS485DeviceStateOControl::UpdatePracticeCountAndCheckNextOperation(RS485DeviceController& device)
{
    OperationController* sequence = device.GetOControlOperationController();
    CurrentOperation* current = device.GetOControlCurrentOperation();
    if (sequence == nullptr || current == nullptr || !sequence->IsPracticeLimited()) {
        return;
    }
    sequence->CountPractice();
    if (!sequence->IsPracticeOver()) {
        return;
    }
    LoggerLog::Debug(kTag, "UpdatePracticeCountAndCheckNextOperation retry count full, change to next operation");
    if (sequence->GetPassCount() < 1) {
        const int id = sequence->NextOperation();
        sequence->ResetPractice();
        current->Set(id, false);
    } else {
        device.FinishOControl();
    }
}

} // namespace tarn

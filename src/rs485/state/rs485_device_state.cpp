#include "rs485/state/rs485_device_state.h"

#include "common/time_stamp.h"
#include "device/device_operation.h"
#include "device/response_condition.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/state/rs485_device_state_logging.h"

namespace tarn {

bool RS485DeviceState::IsLastResponseGood(const RS485DeviceController& device)
{
    const std::shared_ptr<ResponseCondition> condition = device.GetResponseCondition();
    return condition && !condition->IsError();
}

void RS485DeviceState::CheckOutputControl(RS485DeviceController& device)
{
    if (device.NeedsOControlChange()) {
        device.ChangeOControlState();
    }
}

std::shared_ptr<OperationInfo> RS485DeviceState::OperationById(const RS485DeviceController& device, int operationId)
{
    const DeviceOperation* definition = device.GetDefinition();
    return definition == nullptr ? nullptr : definition->GetOperationInfo(operationId);
}

std::shared_ptr<OperationInfo> RS485DeviceState::OperationByMode(const RS485DeviceController& device,
                                                                 const std::string& mode)
{
    const DeviceOperation* definition = device.GetDefinition();
    return definition == nullptr ? nullptr : definition->GetOperationInfoByMode(mode);
}

std::shared_ptr<OperationInfo> RS485DeviceState::DefaultOperation(RS485DeviceController& device)
{
    const DeviceOperation* definition = device.GetDefinition();
    if (definition == nullptr) {
        return nullptr;
    }
    if (auto operation = definition->GetOperationInfo(definition->GetDefaultOperationId())) {
        return operation;
    }
    // Without an operation 1 the waiting states would never ask anything:
    // they ask the operation the sequence is at.
    device.WarnMissingOperation(definition->GetDefaultOperationId());
    return RS485DeviceStateLogging::GetInstance()->MakeQuery(device);
}

void RS485DeviceState::StopAtReplyTime(RS485DeviceController& device)
{
    const TimeStampPtr replyTime = device.GetReplyTime();
    device.GetDeviceError()->SetStopTime(std::make_unique<TimeStamp>(replyTime ? *replyTime : TimeStamp()),
                                         device.GetReplyTick());
}

} // namespace tarn

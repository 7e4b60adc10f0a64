// Output control and the backward-flow reaction of a device.
#include "rs485/device/rs485_device_controller.h"

#include "acquisition/self_consumption_control.h"
#include "config/system_setting_xml_manager.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation.h"
#include "log/logger_log.h"
#include "rs485/backward_flow_state_table.h"
#include "rs485/device/current_operation.h"
#include "rs485/operation_controller.h"
#include "rs485/state/rs485_device_state_access_stop.h"
#include "rs485/state/rs485_device_state_connection_error_check.h"
#include "rs485/state/rs485_device_state_o_control.h"
#include "rs485/state/rs485_device_state_send_recovery_command.h"
#include "rs485/state/rs485_device_state_send_stop_command.h"
#include "rs485/state/rs485_device_state_waiting_for_recovery.h"
#include "rs485/tarnwick_logger_state_manager.h"

namespace tarn {

namespace {

// Emergency-stop mode "cpu": this process sends the stop command itself.
constexpr int kEmergencyStopByCpu = 1;
// An unchanged rate is sent again at every fifth access.
constexpr int kNotificationInterval = 4;

const BackwardFlowStateTable& BackwardFlowTable()
{
    return TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowStateTable();
}

} // namespace

bool RS485DeviceController::NeedsOControlChange()
{
    if (!oControlOperationController_) {
        return false;
    }
    // After a pass that failed the device runs its own operations in its
    // state: the rate is sent again at the pace of an unchanged one, not at
    // every access.
    const bool retrying = oControlRetryPending_ && state_ != RS485DeviceStateOControl::GetInstance();
    // A rate never sent is asked for even while the control is disabled.
    if (outputRate_ == -1 && !retrying) {
        return true;
    }
    const SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    if (outputRate_ != -1 &&
        (!control->IsSelfConsumptionControlEnabled() || !BackwardFlowTable().IsOutputControlAllowed())) {
        return false;
    }
    const int permitted = control->GetOutputRate();
    bool notify = !retrying && GetOutputRate() != permitted;
    if (notify || state_ == RS485DeviceStateOControl::GetInstance()) {
        oControlNotificationCount_ = 0;
    } else if (++oControlNotificationCount_ > kNotificationInterval) {
        oControlNotificationCount_ = 0;
        notify = true;
    }
    if (notify) {
        LoggerLog::Debug(kTag, "Notification O-Control : [" + GetPhysicalId() + "][" + std::to_string(permitted) +
                                   "]");
    }
    return notify;
}

bool RS485DeviceController::ChangeOControlState()
{
    const SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    if (!SystemSettingXmlManager::GetInstance()->GetGeneral() || !control->IsSelfConsumptionControlEnabled()) {
        return true;
    }
    if (state_ != RS485DeviceStateOControl::GetInstance()) {
        // A stopped device comes back to error checking.
        savedState_ = state_ == RS485DeviceStateAccessStop::GetInstance()
                          ? RS485DeviceStateConnectionErrorCheck::GetInstance()
                          : state_;
    }
    if (!control->IsSelfConsumptionControlEnabled()) {
        LoggerLog::Debug(kTag, "ChangeOControlState return not support self consumption disable");
        return true;
    }
    const int rate = control->GetOutputRate();
    std::string line = "Change output rate [" + GetPhysicalId() + "]   ";
    if (outputRate_ == -1) {
        line += "[   ] -> " + std::to_string(rate);
    }
    LoggerLog::Info(kTag, line);
    outputRate_ = rate;
    oControlFailed_ = false;
    state_ = RS485DeviceStateOControl::GetInstance();
    oControlOperationController_->ResetPassCount();
    oControlCurrentOperation_->Set(oControlOperationController_->RestartSequence(), false);
    return true;
}

void RS485DeviceController::FinishOControl()
{
    if (oControlFailed_) {
        LoggerLog::Debug(kTag, "[" + GetPhysicalId() + "] Output rate [" + std::to_string(outputRate_.load()) +
                                   "] not delivered.");
        outputRate_ = deliveredRate_;
        oControlNotificationCount_ = 0;
    } else {
        deliveredRate_ = outputRate_;
    }
    oControlRetryPending_ = oControlFailed_;
    oControlFailed_ = false;
    state_ = savedState_;
}

void RS485DeviceController::OnBackwardFlowChanged()
{
    const BackwardFlowStateTable& table = BackwardFlowTable();
    if (!IsPcs() || table.GetCurrentState() == BackwardFlowStateTable::kStateNormal) {
        return;
    }
    if (table.IsPcsCommandState() && definition_->GetOperationInfoByMode(kDevModeRestart)) {
        // In the other modes the contact library sent the stop frame by itself.
        if (GetEmergencyStopMode() == kEmergencyStopByCpu) {
            state_ = RS485DeviceStateSendStopCommand::GetInstance();
            return;
        }
        state_ = RS485DeviceStateSendRecoveryCommand::GetInstance();
    } else {
        state_ = RS485DeviceStateWaitingForRecovery::GetInstance();
    }
    if (NeedsOControlChange()) {
        ChangeOControlState();
    }
}

} // namespace tarn

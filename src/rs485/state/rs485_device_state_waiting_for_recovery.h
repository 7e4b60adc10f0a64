#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// After a relay trip the PCS is asked operation 1 until it answers well;
// that answer ends the trip.
class RS485DeviceStateWaitingForRecovery : public RS485DeviceState
{
public:
    static RS485DeviceStateWaitingForRecovery* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateWaitingForRecovery() = default;
};

} // namespace tarn

#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// The device is polled with its definition's operation sequence (and a
// matched condition's action in between); failures escalate in the device
// error until one is reported.
class RS485DeviceStateLogging : public RS485DeviceState
{
public:
    static RS485DeviceStateLogging* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateLogging() = default;
};

} // namespace tarn

#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// The device is asked to restart: its request carries the definition's
// operation of mode "Restart".
class RS485DeviceStateRestart : public RS485DeviceState
{
public:
    static RS485DeviceStateRestart* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateRestart() = default;
};

} // namespace tarn

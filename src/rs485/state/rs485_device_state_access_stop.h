#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// Access is stopped after a failure while the communication error is open;
// the device goes back to error checking at its next access.
class RS485DeviceStateAccessStop : public RS485DeviceState
{
public:
    static RS485DeviceStateAccessStop* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateAccessStop() = default;
};

} // namespace tarn

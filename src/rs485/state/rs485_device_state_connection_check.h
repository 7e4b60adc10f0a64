#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// One exchange of operation 1 tells whether the device answers.
class RS485DeviceStateConnectionCheck : public RS485DeviceState
{
public:
    static RS485DeviceStateConnectionCheck* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateConnectionCheck() = default;
};

} // namespace tarn

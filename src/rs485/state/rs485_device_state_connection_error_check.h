#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// A reported communication error is open: the device keeps asking its
// normal operations until good replies have lasted the error waiting time;
// a further failure stops access for a cycle.
class RS485DeviceStateConnectionErrorCheck : public RS485DeviceState
{
public:
    static RS485DeviceStateConnectionErrorCheck* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateConnectionErrorCheck() = default;
};

} // namespace tarn

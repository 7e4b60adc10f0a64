#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// A scan of the channel: the operation of mode "scan" tells whether the
// definition fits the device.
class RS485DeviceStateScan : public RS485DeviceState
{
public:
    static RS485DeviceStateScan* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateScan() = default;
};

} // namespace tarn

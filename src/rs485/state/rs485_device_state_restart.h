#pragma once

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// The device is asked to restart: its request carries the definition's
// operation of mode "Restart". Stand-in until the device states exist: it
// asks that operation and changes nothing on a reply.
class RS485DeviceStateRestart : public RS485DeviceState
{
public:
    static RS485DeviceStateRestart* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override { (void)device; }
    void SetupNextOperation(RS485DeviceController& device) override { (void)device; }
    void RequestRestart(RS485DeviceController& device) override { (void)device; }
    void OnCommunicationError(RS485DeviceController& device, int status) override
    {
        (void)device;
        (void)status;
    }
    void OnReceiveSuccess(RS485DeviceController& device) override { (void)device; }
    bool BeforeAccess(RS485DeviceController& device) override
    {
        (void)device;
        return true;
    }

private:
    RS485DeviceStateRestart() = default;
};

} // namespace tarn

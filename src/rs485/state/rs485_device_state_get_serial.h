/*
 * Declares the state a scan moves on to once a scan result is stored and the device has a serial
 * operation. It adds no data members, and one instance is shared, so whatever belongs to one
 * device is reached through the controller passed in.
 */
#pragma once

#include <string>

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// The device's serial number is read with the operation of mode "serial".
class RS485DeviceStateGetSerial : public RS485DeviceState
{
public:
    static const std::string kTag; // "RS485DeviceStateGetSerial"

    static RS485DeviceStateGetSerial* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateGetSerial() = default;
};

} // namespace tarn

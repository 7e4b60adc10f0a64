#pragma once

#include <string>

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// After a relay trip the PCS is told to stop with the operation of mode
// "Stop", every cycle until it answers well.
class RS485DeviceStateSendStopCommand : public RS485DeviceState
{
public:
    static const std::string kTag; // "RS485DeviceStateSendStopCommand"

    static RS485DeviceStateSendStopCommand* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

private:
    RS485DeviceStateSendStopCommand() = default;
};

} // namespace tarn

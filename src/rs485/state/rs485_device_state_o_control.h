#pragma once

#include <string>

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// The PCS is sent its definition's "O-control" sequence once (the requests
// carry the permitted rate) and returns to the state it came from.
class RS485DeviceStateOControl : public RS485DeviceState
{
public:
    static const std::string kTag; // "RS485DeviceStateOControl"

    static RS485DeviceStateOControl* GetInstance();

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override;
    void OnResponse(RS485DeviceController& device) override;
    void SetupNextOperation(RS485DeviceController& device) override;
    void RequestRestart(RS485DeviceController& device) override;
    void OnCommunicationError(RS485DeviceController& device, int status) override;
    void OnReceiveSuccess(RS485DeviceController& device) override;
    bool BeforeAccess(RS485DeviceController& device) override;

    // After a missing or failed answer: the next operation of the sequence,
    // or back to the saved state once a pass is complete.
    static void UpdatePracticeCountAndCheckNextOperation(RS485DeviceController& device);

private:
    RS485DeviceStateOControl() = default;
};

} // namespace tarn

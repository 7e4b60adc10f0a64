#pragma once

#include <string>
#include <utility>

#include "rs485/state/rs485_device_state.h"

namespace tarn {

// Stand-in for the device states that are not built yet: the request carries
// the definition's operation of one mode, every device is accessed, and no
// reply or failure changes anything.
class RS485DeviceStateStandIn : public RS485DeviceState
{
public:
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

protected:
    explicit RS485DeviceStateStandIn(std::string mode) : mode_(std::move(mode)) {}

private:
    std::string mode_;
};

} // namespace tarn

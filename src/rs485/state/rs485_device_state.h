#pragma once

#include <memory>
#include <string>

namespace tarn {

class OperationInfo;
class RS485DeviceController;

// A state of an RS485 device: which operation the next request carries, what
// a reply or a failed exchange means, whether the device takes part in the
// next cycle, and which state follows. States hold no data (everything lives
// in the device controller), so each state has one instance shared by all
// devices; a device is in a state when its controller points at it.
class RS485DeviceState
{
public:
    RS485DeviceState() = default;
    virtual ~RS485DeviceState() = default;

    RS485DeviceState(const RS485DeviceState&) = delete;
    RS485DeviceState& operator=(const RS485DeviceState&) = delete;

    // The operation whose request the device writes now; empty writes none.
    virtual std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device)
    {
        (void)device;
        return nullptr;
    }
    // After a good reply, or a time-out that the response has a condition for.
    virtual void OnResponse(RS485DeviceController& device) = 0;
    virtual void SetupNextOperation(RS485DeviceController& device) = 0;
    virtual void RequestRestart(RS485DeviceController& device) = 0;
    // status: the daemon's status byte, or 0x40 for a frame that failed to parse.
    virtual void OnCommunicationError(RS485DeviceController& device, int status) = 0;
    virtual void OnReceiveSuccess(RS485DeviceController& device) = 0;
    // True when the device is accessed in this cycle.
    virtual bool BeforeAccess(RS485DeviceController& device)
    {
        (void)device;
        return false;
    }

protected:
    // The device's last response condition exists and is no error.
    static bool IsLastResponseGood(const RS485DeviceController& device);
    // Moves the device into output control when its rate must be sent.
    static void CheckOutputControl(RS485DeviceController& device);
    // The definition's operation of that id or mode; empty without a definition.
    static std::shared_ptr<OperationInfo> OperationById(const RS485DeviceController& device, int operationId);
    static std::shared_ptr<OperationInfo> OperationByMode(const RS485DeviceController& device, const std::string& mode);
    // Operation 1, which the waiting states ask; the sequence's current one
    // when the definition has no operation 1.
    static std::shared_ptr<OperationInfo> DefaultOperation(RS485DeviceController& device);
    // The stop time of the device error := the reply time.
    static void StopAtReplyTime(RS485DeviceController& device);
};

} // namespace tarn

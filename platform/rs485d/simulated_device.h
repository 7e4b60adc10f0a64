#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_fault.h"

namespace tarn {
namespace rs485d {

class ModbusRegisters;

// One field device behind the daemon, answering request frames.
class SimulatedDevice
{
public:
    virtual ~SimulatedDevice() = default;

    // The reply frame to one request frame; false when the device stays
    // silent. fault, when not null, is one of the kinds the device shapes
    // itself (Shapes).
    virtual bool Answer(const std::vector<uint8_t>& request, const DeviceFault* fault, std::vector<uint8_t>& reply) = 0;
    // Whether the device itself shapes faults of the kind into its replies
    // (a wrong check code, an exception, another id, a cut text body).
    virtual bool Shapes(DeviceFault::Kind kind) const = 0;
    // Whether a fault of the kind can be applied to this device at all.
    bool Accepts(DeviceFault::Kind kind) const
    {
        return Shapes(kind) || !(kind == DeviceFault::Kind::BadCheck || kind == DeviceFault::Kind::Exception ||
                                 kind == DeviceFault::Kind::OtherId || kind == DeviceFault::Kind::CutData);
    }
    virtual std::string Protocol() const = 0;
    // Whether the request frame asks a Modbus write (functions 5, 6, 15, 16).
    virtual bool IsWrite(const std::vector<uint8_t>& request) const
    {
        (void)request;
        return false;
    }
    // The registers of a Modbus device; null for others.
    virtual ModbusRegisters* Registers() { return nullptr; }
};

} // namespace rs485d
} // namespace tarn

#pragma once

#include "modbus_registers.h"
#include "simulated_device.h"

namespace tarn {
namespace rs485d {

// A Modbus RTU slave: its slave id, registers and CRC-16. Requests for
// another slave or with a wrong CRC stay unanswered; a broadcast (slave 0)
// write is carried out without a reply.
class ModbusRtuDevice : public SimulatedDevice
{
public:
    explicit ModbusRtuDevice(int slave) : slave_(slave) {}

    bool Answer(const std::vector<uint8_t>& request, const DeviceFault* fault, std::vector<uint8_t>& reply) override;
    bool Shapes(DeviceFault::Kind kind) const override;
    std::string Protocol() const override { return "ModbusRTU"; }
    bool IsWrite(const std::vector<uint8_t>& request) const override;
    ModbusRegisters* Registers() override { return &registers_; }

private:
    int slave_;
    ModbusRegisters registers_;
};

} // namespace rs485d
} // namespace tarn

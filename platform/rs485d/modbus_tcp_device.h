#pragma once

#include "modbus_registers.h"
#include "simulated_device.h"

namespace tarn {
namespace rs485d {

// A Modbus TCP server behind a network channel: the MBAP header must carry
// protocol 0, the length of the rest and the device's unit id; the
// transaction id is echoed.
class ModbusTcpDevice : public SimulatedDevice
{
public:
    explicit ModbusTcpDevice(int unitId) : unitId_(unitId) {}

    bool Answer(const std::vector<uint8_t>& request, const DeviceFault* fault, std::vector<uint8_t>& reply) override;
    bool Shapes(DeviceFault::Kind kind) const override;
    std::string Protocol() const override { return "ModbusTCP"; }
    bool IsWrite(const std::vector<uint8_t>& request) const override;
    ModbusRegisters* Registers() override { return &registers_; }

private:
    int unitId_;
    ModbusRegisters registers_;
};

} // namespace rs485d
} // namespace tarn

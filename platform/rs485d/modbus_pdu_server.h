#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modbus_registers.h"

namespace tarn {
namespace rs485d {

// Answers one Modbus PDU (function code and data) from a register set:
// functions 3 and 4 read, 6 and 16 write; exceptions 01 for any other
// function, 02 for registers that do not exist, 03 for a bad count.
class ModbusPduServer
{
public:
    static constexpr int kMaxReadCount = 125;
    static constexpr int kMaxWriteCount = 123;

    // The reply PDU; false when the PDU is too short or too long for its
    // function (a receiver cannot cut a frame from it and stays silent).
    static bool Process(ModbusRegisters& registers, const uint8_t* pdu, size_t length, std::vector<uint8_t>& reply);
    // Functions 5, 6, 15 and 16.
    static bool IsWriteFunction(uint8_t function);
    // An exception reply PDU for the function.
    static std::vector<uint8_t> Exception(uint8_t function, uint8_t code);
};

} // namespace rs485d
} // namespace tarn

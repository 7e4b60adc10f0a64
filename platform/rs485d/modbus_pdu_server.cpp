/*
 * Carries out one Modbus request against a register set and builds the reply without any transport
 * framing, which the RTU and TCP devices add around it. Process checks the length first, then the
 * count, then the addresses, and touches registers only when all of them pass. A wrong length
 * gives false and no reply, while the later checks give an exception reply and true.
 */
#include "modbus_pdu_server.h"

namespace tarn {
namespace rs485d {
namespace {

constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;

uint32_t Be16(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

void PushBe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

} // namespace

std::vector<uint8_t> ModbusPduServer::Exception(uint8_t function, uint8_t code)
{
    // The top bit marks an exception: function 3 comes back as 0x83.
    return {static_cast<uint8_t>(function | 0x80), code};
}

bool ModbusPduServer::Process(ModbusRegisters& registers, const uint8_t* pdu, size_t length,
                              std::vector<uint8_t>& reply)
{
    reply.clear();
    if (length < 1) {
        return false;
    }
    const uint8_t function = pdu[0];
    switch (function) {
    case 3:
    case 4: {
        if (length != 5) {
            return false;
        }
        const auto table = function == 3 ? ModbusRegisters::Table::Holding : ModbusRegisters::Table::Input;
        const uint32_t address = Be16(pdu + 1);
        const uint32_t count = Be16(pdu + 3);
        // The count is checked before Covers, which is true for an empty range. The limit also
        // keeps the byte count in one byte: 125 registers make 250.
        if (count < 1 || count > kMaxReadCount) {
            reply = Exception(function, kIllegalValue);
        } else if (!registers.Covers(table, address, count)) {
            reply = Exception(function, kIllegalAddress);
        } else {
            reply = {function, static_cast<uint8_t>(count * 2)};
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t value = 0;
                // Covers has found every register, so the result of Get needs no check.
                registers.Get(table, address + i, value);
                PushBe16(reply, value);
            }
        }
        return true;
    }
    case 6: {
        if (length != 5) {
            return false;
        }
        const uint32_t address = Be16(pdu + 1);
        if (!registers.Set(ModbusRegisters::Table::Holding, address, static_cast<uint16_t>(Be16(pdu + 3)))) {
            reply = Exception(function, kIllegalAddress);
        } else {
            reply.assign(pdu, pdu + 5);
        }
        return true;
    }
    case 16: {
        // The first test guards the read of pdu[5]. Two registers carry 4 data bytes, so the
        // length must be 10.
        if (length < 6 || length != 6u + pdu[5]) {
            return false;
        }
        const uint32_t address = Be16(pdu + 1);
        const uint32_t count = Be16(pdu + 3);
        const uint32_t bytes = pdu[5];
        // A byte count that fits the length but not the register count is answered with an
        // exception, not with silence.
        if (count < 1 || count > kMaxWriteCount || bytes != count * 2) {
            reply = Exception(function, kIllegalValue);
        } else if (!registers.Covers(ModbusRegisters::Table::Holding, address, count)) {
            reply = Exception(function, kIllegalAddress);
        } else {
            // Nothing is written until the whole range is known to exist, so a refused request
            // changes no register.
            for (uint32_t i = 0; i < count; ++i) {
                registers.Set(ModbusRegisters::Table::Holding, address + i,
                              static_cast<uint16_t>(Be16(pdu + 6 + 2 * i)));
            }
            // The reply repeats function, start and count, without the data.
            reply.assign(pdu, pdu + 5);
        }
        return true;
    }
    default:
        reply = Exception(function, kIllegalFunction);
        return true;
    }
}

bool ModbusPduServer::IsWriteFunction(uint8_t function)
{
    // Functions 5 and 15 count as writes here, although Process answers them with exception 1.
    return function == 5 || function == 6 || function == 15 || function == 16;
}

} // namespace rs485d
} // namespace tarn

/*
 * Keeps two sparse tables of 16-bit registers, each a map from address to value. Add is the one
 * call that creates registers; Get and Set work on those that exist and report the others by
 * returning false. Covers lets a caller test a whole range before it reads or writes any of it.
 */
#include "modbus_registers.h"

namespace tarn {
namespace rs485d {

bool ModbusRegisters::Add(Table table, uint32_t start, const std::vector<uint16_t>& values, std::string& error)
{
    auto& registers = Of(table);
    // Summed in 64 bits so that a large start cannot wrap. One value at 65535 gives 65536 and
    // passes; two give 65537 and are refused.
    if (static_cast<uint64_t>(start) + values.size() > 0x10000) {
        error = "registers from " + std::to_string(start) + " pass address 65535";
        return false;
    }
    // All addresses are checked before the first is stored, which keeps a failed Add from leaving
    // half a range.
    for (size_t i = 0; i < values.size(); ++i) {
        if (registers.count(start + static_cast<uint32_t>(i)) != 0) {
            error = "register " + std::to_string(start + i) + " is given twice";
            return false;
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        registers[start + static_cast<uint32_t>(i)] = values[i];
    }
    return true;
}

bool ModbusRegisters::Get(Table table, uint32_t address, uint16_t& value) const
{
    const auto& registers = Of(table);
    const auto it = registers.find(address);
    if (it == registers.end()) {
        return false;
    }
    value = it->second;
    return true;
}

bool ModbusRegisters::Set(Table table, uint32_t address, uint16_t value)
{
    auto& registers = Of(table);
    // Looked up with find, since indexing the map would create the missing register.
    const auto it = registers.find(address);
    if (it == registers.end()) {
        return false;
    }
    it->second = value;
    return true;
}

bool ModbusRegisters::Covers(Table table, uint32_t start, uint32_t count) const
{
    const auto& registers = Of(table);
    // A count of 0 runs no step and gives true.
    for (uint64_t a = start; a < static_cast<uint64_t>(start) + count; ++a) {
        if (registers.count(static_cast<uint32_t>(a)) == 0) {
            return false;
        }
    }
    return true;
}

bool ModbusRegisters::ParseTable(const std::string& name, Table& table)
{
    if (name == "holding") {
        table = Table::Holding;
        return true;
    }
    if (name == "input") {
        table = Table::Input;
        return true;
    }
    return false;
}

} // namespace rs485d
} // namespace tarn

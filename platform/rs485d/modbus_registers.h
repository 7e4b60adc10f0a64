#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarn {
namespace rs485d {

// The holding and input registers of one simulated Modbus device. Only the
// registers that were added exist; the others are illegal addresses.
class ModbusRegisters
{
public:
    enum class Table
    {
        Holding,
        Input,
    };

    // Adds registers start, start + 1, ...; false (and nothing added) when one
    // exists already or the range passes 0xFFFF.
    bool Add(Table table, uint32_t start, const std::vector<uint16_t>& values, std::string& error);
    bool Get(Table table, uint32_t address, uint16_t& value) const;
    // False when the register does not exist.
    bool Set(Table table, uint32_t address, uint16_t value);
    // Whether every register of the range exists.
    bool Covers(Table table, uint32_t start, uint32_t count) const;

    static bool ParseTable(const std::string& name, Table& table);

private:
    const std::map<uint32_t, uint16_t>& Of(Table table) const { return table == Table::Holding ? holding_ : input_; }
    std::map<uint32_t, uint16_t>& Of(Table table) { return table == Table::Holding ? holding_ : input_; }

    std::map<uint32_t, uint16_t> holding_;
    std::map<uint32_t, uint16_t> input_;
};

} // namespace rs485d
} // namespace tarn

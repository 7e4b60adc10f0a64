/*
 * Answers bit questions from the text received in an ASCII reply, not from register data, with
 * hexadecimal parsing and bit test borrowed from VariableHexCoded.
 */
#include "device/variable/variable_unit.h"

#include "device/variable/variable_hex_coded.h"

namespace tarn {

VariableUnit::VariableUnit(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                           int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

int VariableUnit::GetByteSize() const
{
    return 2;
}

bool VariableUnit::IsBitSet(const unsigned char*, size_t, int, const std::string& bitText) const
{
    uint32_t value = 0;
    if (GetReceivedText().empty() || !VariableHexCoded::ParseReceivedHex(GetReceivedText(), &value)) {
        return false;
    }
    // Only the low byte counts: a parsed 0x180 is tested as 0x80.
    return VariableHexCoded::TestBit(value & 0xFFu, 8, bitText);
}

std::unique_ptr<Variableinformation> VariableUnit::Clone() const
{
    return std::make_unique<VariableUnit>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

bool VariableUnit::IsUnitBitSet() const
{
    // Bits count from 1, so 0 means none is named. The null data is fine because IsBitSet ignores
    // it.
    return GetBit() != 0 && IsBitSet(nullptr, 0, 0, std::to_string(GetBit()));
}

} // namespace tarn

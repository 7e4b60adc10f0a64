/*
 * Tests one numbered bit in a byte array whose lowest byte comes first. Clone passes on the five
 * constructor arguments; Bit is not among them.
 */
#include "device/variable/variable_bit.h"

namespace tarn {

VariableBit::VariableBit(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

int VariableBit::GetByteSize() const
{
    return 1;
}

std::unique_ptr<Variableinformation> VariableBit::Clone() const
{
    return std::make_unique<VariableBit>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

bool VariableBit::IsBitSetIn(const unsigned char* bytes, size_t count) const
{
    const int bit = GetBit();
    if (bit < 1 || bytes == nullptr) {
        return false;
    }
    const size_t index = static_cast<size_t>(bit - 1);
    // Bit 10 gives index 9, so byte 1 and shift 1; with count 1 the answer is false.
    const size_t byteIndex = index / 8;
    if (byteIndex >= count) {
        return false;
    }
    return (bytes[byteIndex] >> (index % 8) & 1u) != 0;
}

} // namespace tarn

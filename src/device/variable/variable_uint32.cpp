/*
 * Fixes the wire form of an unsigned four-byte field whose registers are not swapped, and leaves
 * the integer work to VariableInteger, which is driven by kLayout. The public constructor hands
 * that layout to the protected one, and ReadRaw narrows what ReadBits collects.
 */
#include "device/variable/variable_uint32.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    4, false, false, NumberText::Range::kUInt32, false, 32, false, false, true, 2, false,
    VariableInteger::IndexRule::kInt64};

} // namespace

VariableUInt32::VariableUInt32(std::string name, std::string unit, int scaleFactor,
                               std::string measurementId, int address)
    : VariableUInt32(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

// VariableUInt32S comes in here with its own layout. ReadRaw depends on the layout alone, so it
// needs no second version for swapped registers.
VariableUInt32::VariableUInt32(const Layout& layout, std::string name, std::string unit, int scaleFactor,
                               std::string measurementId, int address)
    : VariableInteger(layout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableUInt32::Clone() const
{
    return std::make_unique<VariableUInt32>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

uint32_t VariableUInt32::ReadRaw(const unsigned char* data, size_t length, int baseAddress, int* error) const
{
    uint64_t bits = 0;
    if (!ReadBits(data, length, baseAddress, &bits, error)) {
        return 0;
    }
    // The layout is four bytes wide, so the cast drops only the unused upper half.
    return static_cast<uint32_t>(bits);
}

} // namespace tarn

/*
 * Gives a signed 32-bit field its layout row and leaves decoding, comparing and writing to
 * VariableInteger. The public constructor delegates to the protected one, through which a derived
 * type hands in a row of its own, and ReadRaw then follows that row's word order.
 */
#include "device/variable/variable_int32.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    4, true, false, NumberText::Range::kInt32, false, 32, true, false, true, 2, false,
    VariableInteger::IndexRule::kInt32};

} // namespace

VariableInt32::VariableInt32(std::string name, std::string unit, int scaleFactor,
                             std::string measurementId, int address)
    : VariableInt32(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

// The base keeps layout by reference, so the row must outlive the variable, as a namespace-scope
// constant does.
VariableInt32::VariableInt32(const Layout& layout, std::string name, std::string unit, int scaleFactor,
                             std::string measurementId, int address)
    : VariableInteger(layout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableInt32::Clone() const
{
    return std::make_unique<VariableInt32>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

int32_t VariableInt32::ReadRaw(const unsigned char* data, size_t length, int baseAddress, int* error) const
{
    uint64_t bits = 0;
    if (!ReadBits(data, length, baseAddress, &bits, error)) {
        return 0;
    }
    // The cast through uint32_t takes the low 32 bits as they are, so FFFFFFFE becomes -2.
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

} // namespace tarn

#include "device/variable/variable_uint16.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    2, false, false, NumberText::Range::kInt32, false, 16, false, true, true, 2, true,
    VariableInteger::IndexRule::kInt32};

} // namespace

VariableUInt16::VariableUInt16(std::string name, std::string unit, int scaleFactor,
                               std::string measurementId, int address)
    : VariableInteger(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableUInt16::Clone() const
{
    return std::make_unique<VariableUInt16>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

#include "device/variable/variable_uint24.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    3, false, false, NumberText::Range::kInt32, false, 24, false, false, false, 2, false,
    VariableInteger::IndexRule::kNone};

} // namespace

VariableUInt24::VariableUInt24(std::string name, std::string unit, int scaleFactor,
                               std::string measurementId, int address)
    : VariableInteger(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableUInt24::Clone() const
{
    return std::make_unique<VariableUInt24>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

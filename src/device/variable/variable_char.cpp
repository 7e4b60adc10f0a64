#include "device/variable/variable_char.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    1, false, false, NumberText::Range::kInt32, true, 16, true, false, true, 1, true,
    VariableInteger::IndexRule::kNone};

} // namespace

VariableChar::VariableChar(std::string name, std::string unit, int scaleFactor,
                           std::string measurementId, int address)
    : VariableInteger(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableChar::Clone() const
{
    return std::make_unique<VariableChar>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

#include "device/variable/variable_int16.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    2, true, false, NumberText::Range::kInt32, false, 16, true, true, true, 2, true,
    VariableInteger::IndexRule::kInt32};

} // namespace

VariableInt16::VariableInt16(std::string name, std::string unit, int scaleFactor,
                             std::string measurementId, int address)
    : VariableInteger(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableInt16::Clone() const
{
    return std::make_unique<VariableInt16>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

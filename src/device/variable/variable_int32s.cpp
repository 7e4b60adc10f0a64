#include "device/variable/variable_int32s.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    4, true, true, NumberText::Range::kInt32, false, 32, true, false, true, 2, false,
    VariableInteger::IndexRule::kInt32};

} // namespace

VariableInt32S::VariableInt32S(std::string name, std::string unit, int scaleFactor,
                               std::string measurementId, int address)
    : VariableInt32(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableInt32S::Clone() const
{
    return std::make_unique<VariableInt32S>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

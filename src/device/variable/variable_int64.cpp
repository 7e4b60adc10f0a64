#include "device/variable/variable_int64.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    8, true, false, NumberText::Range::kInt64, false, 64, true, false, true, 2, false,
    VariableInteger::IndexRule::kNone};

} // namespace

VariableInt64::VariableInt64(std::string name, std::string unit, int scaleFactor,
                             std::string measurementId, int address)
    : VariableInteger(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableInt64::Clone() const
{
    return std::make_unique<VariableInt64>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

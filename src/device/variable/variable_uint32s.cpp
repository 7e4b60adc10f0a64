#include "device/variable/variable_uint32s.h"

namespace tarn {

namespace {

// bytes, signed, swapped, text range, lenient, compare bits, compare signed,
// register mask, measured, ReadValue bytes/address, raw int write, index
const VariableInteger::Layout kLayout = {
    4, false, true, NumberText::Range::kUInt32, false, 32, false, false, true, 2, false,
    VariableInteger::IndexRule::kInt64};

} // namespace

VariableUInt32S::VariableUInt32S(std::string name, std::string unit, int scaleFactor,
                                 std::string measurementId, int address)
    : VariableUInt32(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableUInt32S::Clone() const
{
    return std::make_unique<VariableUInt32S>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

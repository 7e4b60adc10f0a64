/*
 * Fixes the shared status field at one byte, so bit numbers 1 to 8 can match.
 */
#include "device/variable/variable_bitfield8.h"

namespace tarn {

VariableBitfield8::VariableBitfield8(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                     int address)
    : VariableBitfield(1, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableBitfield8::Clone() const
{
    // HasErrorCode is false for the copy until it gets bits of its own through AddBitVariable.
    return std::make_unique<VariableBitfield8>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                               GetAddress());
}

} // namespace tarn

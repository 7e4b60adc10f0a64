/*
 * Fixes the shared status field at two bytes, so bit numbers 1 to 16 can match.
 */
#include "device/variable/variable_bitfield16.h"

namespace tarn {

VariableBitfield16::VariableBitfield16(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                     int address)
    : VariableBitfield(2, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableBitfield16::Clone() const
{
    // HasErrorCode is false for the copy until it gets bits of its own through AddBitVariable.
    return std::make_unique<VariableBitfield16>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                               GetAddress());
}

} // namespace tarn

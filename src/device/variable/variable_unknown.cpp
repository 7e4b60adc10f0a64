/*
 * Adds only a constructor and a Clone that keeps the class, so typed operations fall through to
 * the base: size 0, nothing read, nothing written.
 */
#include "device/variable/variable_unknown.h"

namespace tarn {

VariableUnknown::VariableUnknown(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                 int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableUnknown::Clone() const
{
    return std::make_unique<VariableUnknown>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn

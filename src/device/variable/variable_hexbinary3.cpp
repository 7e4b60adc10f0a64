#include "device/variable/variable_hexbinary3.h"

namespace tarn {

namespace {

// bytes, wire size, width bits, signed, raw byte write, low byte read, bit flag
const VariableHexCoded::Layout kLayout = {3, 3, 32, true, false, false, false};

} // namespace

VariableHexbinary3::VariableHexbinary3(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                       int address)
    : VariableHexCoded(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableHexbinary3::Clone() const
{
    return std::make_unique<VariableHexbinary3>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                               GetAddress());
}

} // namespace tarn

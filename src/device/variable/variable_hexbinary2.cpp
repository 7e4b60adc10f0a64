#include "device/variable/variable_hexbinary2.h"

namespace tarn {

namespace {

// bytes, wire size, width bits, signed, raw byte write, low byte read, bit flag
const VariableHexCoded::Layout kLayout = {2, 2, 16, true, false, true, false};

} // namespace

VariableHexbinary2::VariableHexbinary2(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                       int address)
    : VariableHexCoded(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableHexbinary2::Clone() const
{
    return std::make_unique<VariableHexbinary2>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                               GetAddress());
}

} // namespace tarn

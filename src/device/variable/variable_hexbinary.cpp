#include "device/variable/variable_hexbinary.h"

namespace tarn {

namespace {

// bytes, wire size, width bits, signed, raw byte write, low byte read, bit flag
const VariableHexCoded::Layout kLayout = {1, 1, 8, false, true, true, true};

} // namespace

VariableHexbinary::VariableHexbinary(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                     int address)
    : VariableHexCoded(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableHexbinary::Clone() const
{
    return std::make_unique<VariableHexbinary>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                              GetAddress());
}

} // namespace tarn

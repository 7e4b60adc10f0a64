#include "device/variable/variable_hexbinary4.h"

namespace tarn {

namespace {

// bytes, wire size, width bits, signed, raw byte write, low byte read, bit flag
const VariableHexCoded::Layout kLayout = {4, 6, 32, true, false, false, true};

} // namespace

VariableHexbinary4::VariableHexbinary4(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                                       int address)
    : VariableHexCoded(kLayout, std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

std::unique_ptr<Variableinformation> VariableHexbinary4::Clone() const
{
    return std::make_unique<VariableHexbinary4>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                               GetAddress());
}

} // namespace tarn

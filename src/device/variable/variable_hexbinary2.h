#pragma once

#include "device/variable/variable_hex_coded.h"

namespace tarn {

// Type "hexBinary2": two characters of a signed 16-bit hexadecimal value.
class VariableHexbinary2 : public VariableHexCoded
{
public:
    VariableHexbinary2(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

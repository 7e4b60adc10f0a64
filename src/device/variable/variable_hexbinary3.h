#pragma once

#include "device/variable/variable_hex_coded.h"

namespace tarn {

// Type "hexBinary3": three characters of a signed 32-bit hexadecimal value.
class VariableHexbinary3 : public VariableHexCoded
{
public:
    VariableHexbinary3(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

#pragma once

#include "device/variable/variable_hex_coded.h"

namespace tarn {

// Type "hexBinary4": a signed 32-bit hexadecimal value; four characters are read, six are written into requests.
class VariableHexbinary4 : public VariableHexCoded
{
public:
    VariableHexbinary4(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

#pragma once

#include "device/variable/variable_hex_coded.h"

namespace tarn {

// Type "hexBinary": an unsigned 8-bit hexadecimal value. A text is written
// into requests as one character, a number as one raw byte.
class VariableHexbinary : public VariableHexCoded
{
public:
    VariableHexbinary(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

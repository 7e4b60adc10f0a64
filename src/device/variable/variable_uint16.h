#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "uint16": an unsigned 16-bit field.
class VariableUInt16 : public VariableInteger
{
public:
    VariableUInt16(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

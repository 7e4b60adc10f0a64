#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "int16": a signed 16-bit field.
class VariableInt16 : public VariableInteger
{
public:
    VariableInt16(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

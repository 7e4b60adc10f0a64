#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "int64": a signed 64-bit field; ReadValue gives its low 32 bits.
class VariableInt64 : public VariableInteger
{
public:
    VariableInt64(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

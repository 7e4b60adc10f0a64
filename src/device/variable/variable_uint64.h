#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "uint64": an unsigned 64-bit field; ReadValue gives its low 32 bits.
class VariableUInt64 : public VariableInteger
{
public:
    VariableUInt64(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

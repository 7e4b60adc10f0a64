#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "uint24": an unsigned 24-bit field; written and read as a raw value only, never measured or compared.
class VariableUInt24 : public VariableInteger
{
public:
    VariableUInt24(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

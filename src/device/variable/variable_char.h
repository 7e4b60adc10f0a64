#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "char": a one-byte field in the second byte of its register; its value is unsigned. Number texts may carry
// characters after the number.
class VariableChar : public VariableInteger
{
public:
    VariableChar(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

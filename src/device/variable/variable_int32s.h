#pragma once

#include "device/variable/variable_int32.h"

namespace tarn {

// Type "int32s": as "int32" with its two registers in the other order, the low
// 16-bit word first (value bytes b1 b2 b3 b4 travel as b3 b4 b1 b2).
class VariableInt32S : public VariableInt32
{
public:
    VariableInt32S(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

#pragma once

#include "device/variable/variable_uint32.h"

namespace tarn {

// Type "uint32s": as "uint32" with its two registers in the other order, the low
// 16-bit word first (value bytes b1 b2 b3 b4 travel as b3 b4 b1 b2).
class VariableUInt32S : public VariableUInt32
{
public:
    VariableUInt32S(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

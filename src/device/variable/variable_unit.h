#pragma once

#include "device/variable/variableinformation.h"

namespace tarn {

// Type "unit": a two-character unit flag field of ASCII replies. Its
// received text is read like an 8-bit hexadecimal value; when the bit named
// by Bit is set, the ASCII walker applies the variable's "DefaultValue" as
// the unit of its target variables.
class VariableUnit : public Variableinformation
{
public:
    VariableUnit(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    int GetByteSize() const override;
    bool IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                  const std::string& bitText) const override;
    std::unique_ptr<Variableinformation> Clone() const override;

    // False when Bit is 0; otherwise whether bit Bit of the received value is set.
    bool IsUnitBitSet() const;
};

} // namespace tarn

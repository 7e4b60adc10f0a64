#pragma once

#include "device/variable/variable_bitfield.h"

namespace tarn {

// Type "bitfield16": a two-byte status field, the whole register.
class VariableBitfield16 : public VariableBitfield
{
public:
    VariableBitfield16(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    // A new field without bits.
    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

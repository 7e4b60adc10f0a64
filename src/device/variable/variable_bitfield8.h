#pragma once

#include "device/variable/variable_bitfield.h"

namespace tarn {

// Type "bitfield8": a one-byte status field, the second byte of its register.
class VariableBitfield8 : public VariableBitfield
{
public:
    VariableBitfield8(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    // A new field without bits.
    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn

#pragma once

#include <cstddef>

#include "device/variable/variableinformation.h"

namespace tarn {

// One bit of a status field: carries the bit's own error attributes and its
// 1-based bit number in Bit. The variables loader makes these and hands each
// to the bit field registered first at the same address.
class VariableBit : public Variableinformation
{
public:
    VariableBit(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    int GetByteSize() const override;
    std::unique_ptr<Variableinformation> Clone() const override;

    // Whether bit Bit is set in bytes[0 .. count): Bit 1 to 8 address the
    // first byte (1 its least significant bit), 9 to 16 the second, and so
    // on. A bit outside the bytes (Bit below 1 included) is not set.
    bool IsBitSetIn(const unsigned char* bytes, size_t count) const;
};

} // namespace tarn

#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "uint32": an unsigned 32-bit field: its value reaches the device unsigned (0xFFFFFFFF is 4294967295), and its
// number texts reach up to 4294967295 while -1 still means all ones.
class VariableUInt32 : public VariableInteger
{
public:
    VariableUInt32(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
    // The field's 32 bits; 0 with *error -1 or -2 when it is not wholly inside data.
    virtual uint32_t ReadRaw(const unsigned char* data, size_t length, int baseAddress, int* error) const;

protected:
    VariableUInt32(const Layout& layout, std::string name, std::string unit, int scaleFactor, std::string measurementId,
                   int address);
};

} // namespace tarn

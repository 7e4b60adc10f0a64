#pragma once

#include "device/variable/variable_integer.h"

namespace tarn {

// Type "int32": a signed 32-bit field.
class VariableInt32 : public VariableInteger
{
public:
    VariableInt32(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
    // The field's 32 bits; 0 with *error -1 or -2 when it is not wholly inside data.
    virtual int32_t ReadRaw(const unsigned char* data, size_t length, int baseAddress, int* error) const;

protected:
    VariableInt32(const Layout& layout, std::string name, std::string unit, int scaleFactor, std::string measurementId,
                  int address);
};

} // namespace tarn

#pragma once

#include <string>

#include "device/compare_value.h"

namespace tarn {

// Matches when the 1-based bit of the variable's field is set ("lggrdev:CompareBit").
class CompareValueBit : public CompareValue
{
public:
    CompareValueBit(std::string variableName, std::string value);

    bool Match(const Variables* variables, const unsigned char* data, size_t length, int baseAddress) const override;
    bool IsStatusCodeSource() const override { return true; }
};

} // namespace tarn

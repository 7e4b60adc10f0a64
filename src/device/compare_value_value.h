#pragma once

#include <string>

#include "device/compare_value.h"

namespace tarn {

// Matches when the variable's field equals the value ("lggrdev:CompareValue").
class CompareValueValue : public CompareValue
{
public:
    CompareValueValue(std::string variableName, std::string value);

    bool Match(const Variables* variables, const unsigned char* data, size_t length, int baseAddress) const override;
    bool IsStatusCodeSource() const override { return true; }
};

} // namespace tarn

#pragma once

#include <string>

#include "device/compare_value.h"

namespace tarn {

// Matches when the variable's field differs from the value ("lggrdev:CompareNotValue").
class CompareValueNotValue : public CompareValue
{
public:
    CompareValueNotValue(std::string variableName, std::string value);

    bool Match(const Variables* variables, const unsigned char* data, size_t length, int baseAddress) const override;
    bool IsStatusCodeSource() const override { return true; }
};

} // namespace tarn

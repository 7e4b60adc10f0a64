/*
 * Negated value term: it resolves its variable through the base class and inverts that variable's
 * equality test.
 */
#include "device/compare_value_not_value.h"

#include <utility>

#include "device/variable/variableinformation.h"

namespace tarn {

CompareValueNotValue::CompareValueNotValue(std::string variableName, std::string value)
    : CompareValue(std::move(variableName), std::move(value))
{
}

bool CompareValueNotValue::Match(const Variables* variables, const unsigned char* data, size_t length,
                                 int baseAddress) const
{
    const auto variable = Find(variables);
    // The variable is checked before the negation; otherwise an unknown name would count as a
    // differing value and match.
    return variable && !variable->IsEqualValue(data, length, baseAddress, GetValue());
}

} // namespace tarn

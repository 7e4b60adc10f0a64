/*
 * Negated bit term: it resolves its variable through the base class and inverts that variable's
 * bit test.
 */
#include "device/compare_value_not_bit.h"

#include <utility>

#include "device/variable/variableinformation.h"

namespace tarn {

CompareValueNotBit::CompareValueNotBit(std::string variableName, std::string value)
    : CompareValue(std::move(variableName), std::move(value))
{
}

bool CompareValueNotBit::Match(const Variables* variables, const unsigned char* data, size_t length,
                               int baseAddress) const
{
    const auto variable = Find(variables);
    // The variable is checked before the negation; otherwise a misspelt name would count as a bit
    // that is not set.
    return variable && !variable->IsBitSet(data, length, baseAddress, GetValue());
}

} // namespace tarn

/*
 * Turns one compare element into a term object and gives the terms their shared base: the stored
 * name and value, and the variable lookup. Create picks the subclass by element name, and the
 * subclass's Match then fetches the variable through Find and tests the reply data.
 */
#include "device/compare_value.h"

#include <utility>

#include "common/constants.h"
#include "device/compare_value_bit.h"
#include "device/compare_value_not_bit.h"
#include "device/compare_value_not_value.h"
#include "device/compare_value_value.h"
#include "device/variables.h"

namespace tarn {

CompareValue::CompareValue(std::string variableName, std::string value)
    : variableName_(std::move(variableName)), value_(std::move(value))
{
}

std::shared_ptr<CompareValue> CompareValue::Create(const XmlNode& element)
{
    std::string name;
    std::string value;
    // A value child and a bit child fill the same string, so when an element holds both, the later
    // one counts, whichever test the element names.
    for (const auto& child : element.children) {
        if (child->name == kDevTagCompareVariableName) {
            name = child->value;
        } else if (child->name == kDevTagCompareVariableValue || child->name == kDevTagCompareVariableBit) {
            value = child->value;
        }
    }
    if (element.name == kDevTagCompareValue) {
        return std::make_shared<CompareValueValue>(std::move(name), std::move(value));
    }
    if (element.name == kDevTagCompareNotValue) {
        return std::make_shared<CompareValueNotValue>(std::move(name), std::move(value));
    }
    if (element.name == kDevTagCompareBit) {
        return std::make_shared<CompareValueBit>(std::move(name), std::move(value));
    }
    if (element.name == kDevTagCompareNotBit) {
        return std::make_shared<CompareValueNotBit>(std::move(name), std::move(value));
    }
    return nullptr;
}

// The base matches nothing; each kind of term that Create builds supplies its own test.
bool CompareValue::Match(const Variables*, const unsigned char*, size_t, int) const
{
    return false;
}

bool CompareValue::IsStatusCodeSource() const
{
    return false;
}

// Looked up again at each call, so a term keeps no pointer into the variables.
std::shared_ptr<Variableinformation> CompareValue::Find(const Variables* variables) const
{
    return variables != nullptr ? variables->GetVariable(variableName_) : nullptr;
}

} // namespace tarn

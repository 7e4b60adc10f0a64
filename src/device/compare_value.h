#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/xml_node.h"

namespace tarn {

class Variableinformation;
class Variables;

// One compare term of a condition: a variable of the definition, by name,
// and the value or 1-based bit number it is compared with. The element
// chooses the test: "lggrdev:CompareValue", "lggrdev:CompareNotValue",
// "lggrdev:CompareBit", "lggrdev:CompareNotBit". Read-only after loading.
class CompareValue
{
public:
    virtual ~CompareValue() = default;

    // The term of one of the four elements, built from its
    // "lggrdev:CompareVariableName" and "lggrdev:CompareVariableValue" or
    // "lggrdev:CompareVariableBit" children (last of each wins, empty when
    // missing); empty for any other element.
    static std::shared_ptr<CompareValue> Create(const XmlNode& element);

    // The test on the reply's register data; false when the variable does not
    // exist (also for the negated terms) or there are no variables.
    virtual bool Match(const Variables* variables, const unsigned char* data, size_t length, int baseAddress) const;
    // A matching term may supply the reply's status code.
    virtual bool IsStatusCodeSource() const;

    const std::string& GetVariableName() const { return variableName_; }
    const std::string& GetValue() const { return value_; }

protected:
    CompareValue(std::string variableName, std::string value);

    // The term's variable, or empty.
    std::shared_ptr<Variableinformation> Find(const Variables* variables) const;

private:
    std::string variableName_;
    std::string value_;
};

} // namespace tarn

/*
 * An element whose tag, text and attributes are all chosen by its creator. The name is stored
 * unchecked; PVXMLDocument rejects an invalid one on writing.
 */
#include "cloud/document/simple_element.h"

namespace tarn {

SimpleElement::SimpleElement(const std::string& name, const std::string& value) : name_(name), value_(value)
{
}

SimpleElement::~SimpleElement() = default;

std::string SimpleElement::GetTagName() const
{
    return name_;
}

void SimpleElement::SetAttributes(Poco::XML::Element& element) const
{
    SetExtraAttributes(element, attributes_);
}

std::string SimpleElement::GetValue() const
{
    return value_;
}

void SimpleElement::AddAttribute(const std::string& name, const std::string& value)
{
    // Adding the same name again replaces the earlier value.
    attributes_[name] = value;
}

} // namespace tarn

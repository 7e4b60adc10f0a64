/*
 * Keeps a value, its number and a map of extra attributes until the base class's ToElement writes
 * them, so AddAttribute has to be called before that.
 */
#include "cloud/document/record_data_element.h"

#include "common/constants.h"

namespace tarn {

RecordDataElement::RecordDataElement(const std::string& value, int x) : value_(value), x_(x)
{
}

RecordDataElement::~RecordDataElement() = default;

std::string RecordDataElement::GetTagName() const
{
    return kCloudTagRecord;
}

void RecordDataElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudListX, std::to_string(x_));
    // Runs second, so an extra attribute with the number's own name would replace the number.
    SetExtraAttributes(element, attributes_);
}

std::string RecordDataElement::GetValue() const
{
    return value_;
}

void RecordDataElement::AddAttribute(const std::string& name, const std::string& value)
{
    attributes_[name] = value;
}

} // namespace tarn

/*
 * Holds two texts its creator has already formatted and hands them to the base class's ToElement,
 * one as an attribute and one as the element's text.
 */
#include "cloud/document/oc_history_data_element.h"

#include "common/constants.h"

namespace tarn {

OCHistoryDataElement::OCHistoryDataElement(const std::string& value, const std::string& date)
    : value_(value), date_(date)
{
}

OCHistoryDataElement::~OCHistoryDataElement() = default;

std::string OCHistoryDataElement::GetTagName() const
{
    return kCloudTagRecord;
}

void OCHistoryDataElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudHistoryDate, date_);
}

std::string OCHistoryDataElement::GetValue() const
{
    return value_;
}

} // namespace tarn

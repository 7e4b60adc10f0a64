/*
 * Holds three texts its creator has already formatted. When the base class's ToElement runs, the
 * two dates become attributes and the value becomes the text; an empty value would leave no text
 * node.
 */
#include "cloud/document/or_history_data_element.h"

#include "common/constants.h"

namespace tarn {

ORHistoryDataElement::ORHistoryDataElement(const std::string& value, const std::string& date,
                                           const std::string& recoverDate)
    : value_(value), date_(date), recoverDate_(recoverDate)
{
}

ORHistoryDataElement::~ORHistoryDataElement() = default;

std::string ORHistoryDataElement::GetTagName() const
{
    return kCloudTagRecord;
}

void ORHistoryDataElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudHistoryDate, date_);
    element.setAttribute(kCloudHistoryRecoverDate, recoverDate_);
}

std::string ORHistoryDataElement::GetValue() const
{
    return value_;
}

} // namespace tarn

/*
 * Supplies the tag and the fixed version attribute of an upload's root element; it holds no data
 * itself, so the content comes from added children.
 */
#include "cloud/document/sun_summary_data_element.h"

#include "common/constants.h"

namespace tarn {

SunSummaryDataElement::SunSummaryDataElement() = default;

SunSummaryDataElement::~SunSummaryDataElement() = default;

std::string SunSummaryDataElement::GetTagName() const
{
    return kCloudTagSunSummaryData;
}

void SunSummaryDataElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudSunSummaryVersion, kCloudSunSummaryVersionValue);
}

} // namespace tarn

#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `sun_summary_data` (v = "1"): the root of an upload record set.
class SunSummaryDataElement : public PVXMLElement
{
public:
    SunSummaryDataElement();
    ~SunSummaryDataElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
};

} // namespace tarn

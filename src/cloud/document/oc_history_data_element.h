#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `p` (date): one output-control history row, the rate as text.
class OCHistoryDataElement : public PVXMLElement
{
public:
    OCHistoryDataElement(const std::string& value, const std::string& date);
    ~OCHistoryDataElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

private:
    std::string value_;
    std::string date_;
};

} // namespace tarn

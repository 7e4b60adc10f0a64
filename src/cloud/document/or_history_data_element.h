#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `p` (date, recover_date): one relay-trip history row, the trip kind as text.
// recover_date is written even when empty (an open trip).
class ORHistoryDataElement : public PVXMLElement
{
public:
    ORHistoryDataElement(const std::string& value, const std::string& date, const std::string& recoverDate);
    ~ORHistoryDataElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

private:
    std::string value_;
    std::string date_;
    std::string recoverDate_;
};

} // namespace tarn

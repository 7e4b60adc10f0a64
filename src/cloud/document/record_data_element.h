#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `p` (x): one numbered parameter or result value, with further attributes
// when a caller adds them.
class RecordDataElement : public PVXMLElement
{
public:
    RecordDataElement(const std::string& value, int x);
    ~RecordDataElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

    // Sets or replaces one further attribute, written after "x".
    void AddAttribute(const std::string& name, const std::string& value);

private:
    std::string value_;
    int x_;
    AttributeMap attributes_;
};

} // namespace tarn

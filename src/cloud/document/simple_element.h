#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// Any named text element, with further attributes when a caller adds them.
class SimpleElement : public PVXMLElement
{
public:
    SimpleElement(const std::string& name, const std::string& value);
    ~SimpleElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

    // Sets or replaces one further attribute.
    void AddAttribute(const std::string& name, const std::string& value);

private:
    std::string name_;
    std::string value_;
    AttributeMap attributes_;
};

} // namespace tarn

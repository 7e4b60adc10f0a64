#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `l` (x): one item of a device relocation list, holding `p` (x = 1) with
// the second text and `p` (x = 2) with the first.
class ListDataElement : public PVXMLElement
{
public:
    ListDataElement(const std::string& first, const std::string& second, int x);
    ~ListDataElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;

private:
    int x_;
};

} // namespace tarn

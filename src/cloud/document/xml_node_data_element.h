#pragma once

#include "cloud/document/pv_xml_element.h"

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// A tree passed through unchanged: its root takes this element's place.
// Without a tree nothing is written in its place.
class XmlNodeDataElement : public PVXMLElement
{
public:
    explicit XmlNodeDataElement(std::shared_ptr<const XmlNode> tree);
    ~XmlNodeDataElement() override;

    std::string GetTagName() const override;
    std::string GetValue() const override;
    // The tree's conversion; null without a tree.
    Poco::AutoPtr<Poco::XML::Element> ToElement(Poco::XML::Document& document) const override;

private:
    std::shared_ptr<const XmlNode> tree_;
};

} // namespace tarn

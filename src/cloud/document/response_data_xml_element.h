#pragma once

#include "cloud/document/pv_xml_element.h"

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// `responseData` holding one passed-on tree (settings or a device
// definition) as its only child. Children, attributes and text of this
// element itself are never written; a missing tree gives an empty element.
class ResponseDataXmlElement : public PVXMLElement
{
public:
    explicit ResponseDataXmlElement(std::shared_ptr<const XmlNode> tree);
    ~ResponseDataXmlElement() override;

    std::string GetTagName() const override;
    Poco::AutoPtr<Poco::XML::Element> ToElement(Poco::XML::Document& document) const override;

private:
    std::shared_ptr<const XmlNode> tree_;
};

} // namespace tarn

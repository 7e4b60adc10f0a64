/*
 * Takes all its behaviour from ResponseDataXmlElement except the tag: the inherited ToElement
 * calls GetTagName virtually, so this override is enough.
 */
#include "cloud/document/request_xml_node_data_element.h"

#include "common/constants.h"

namespace tarn {

RequestXmlNodeDataElement::RequestXmlNodeDataElement(std::shared_ptr<const XmlNode> tree)
    : ResponseDataXmlElement(std::move(tree))
{
}

RequestXmlNodeDataElement::~RequestXmlNodeDataElement() = default;

std::string RequestXmlNodeDataElement::GetTagName() const
{
    return kCloudTagRequestData;
}

} // namespace tarn

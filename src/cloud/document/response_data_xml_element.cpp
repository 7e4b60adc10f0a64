/*
 * Wraps an existing XmlNode tree in one element. The tree is shared, not copied, and is converted
 * only when ToElement runs.
 */
#include "cloud/document/response_data_xml_element.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

ResponseDataXmlElement::ResponseDataXmlElement(std::shared_ptr<const XmlNode> tree) : tree_(std::move(tree))
{
}

ResponseDataXmlElement::~ResponseDataXmlElement() = default;

std::string ResponseDataXmlElement::GetTagName() const
{
    return kCloudTagResponseData;
}

Poco::AutoPtr<Poco::XML::Element> ResponseDataXmlElement::ToElement(Poco::XML::Document& document) const
{
    Poco::AutoPtr<Poco::XML::Element> element = document.createElement(GetTagName());
    if (tree_) {
        // Converted with the same document, because a DOM node can only be appended within the
        // document that owns it.
        Poco::AutoPtr<Poco::XML::Element> converted = tree_->ToDomElement(document);
        element->appendChild(converted);
    }
    return element;
}

} // namespace tarn

/*
 * Lets an existing tree stand as an element by handing the calls on to it, with empty text or null
 * when there is no tree.
 */
#include "cloud/document/xml_node_data_element.h"

#include "common/xml_node.h"

namespace tarn {

XmlNodeDataElement::XmlNodeDataElement(std::shared_ptr<const XmlNode> tree) : tree_(std::move(tree))
{
}

XmlNodeDataElement::~XmlNodeDataElement() = default;

std::string XmlNodeDataElement::GetTagName() const
{
    return tree_ ? tree_->name : std::string();
}

std::string XmlNodeDataElement::GetValue() const
{
    return tree_ ? tree_->value : std::string();
}

Poco::AutoPtr<Poco::XML::Element> XmlNodeDataElement::ToElement(Poco::XML::Document& document) const
{
    // Ends here, since an empty tag name could not make an element.
    if (!tree_)
        return nullptr;
    return tree_->ToDomElement(document);
}

} // namespace tarn

/*
 * Reads one contact input: its number comes from an attribute of the element, everything else from
 * child elements. Fields that are absent keep the header's defaults, and no range is checked.
 */
#include "config/xml_data_input_contact.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

// A flag given as a number: set when it is not 0; an empty text leaves it.
void ReadFlag(const std::string& text, bool& flag)
{
    // Without this test an empty element would go through ToInt and overwrite the flag. As it is,
    // 0 clears the flag, 1 or 2 sets it, and empty text changes nothing.
    if (!text.empty())
        flag = XmlDataReader::ToInt(text) != 0;
}

} // namespace

std::unique_ptr<XmlDataInputContact> XmlDataInputContact::Parse(const XmlNode& node)
{
    if (node.name != kContactXmlInputContact)
        return nullptr;
    auto contact = std::make_unique<XmlDataInputContact>();
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kContactXmlNo), contact->no_);
    for (const auto& child : node.children) {
        // A repeated child overwrites the earlier one, except that an empty number or flag keeps
        // the earlier value.
        const std::string& name = child->name;
        if (name == kContactXmlGroupName)
            contact->groupName_ = child->value;
        else if (name == kContactXmlContactType)
            ReadFlag(child->value, contact->contactType_);
        else if (name == kContactXmlContactName)
            contact->contactName_ = child->value;
        else if (name == kContactXmlEffective)
            ReadFlag(child->value, contact->effective_);
        else if (name == kContactXmlPriority)
            XmlDataReader::ToIntIfNotEmpty(child->value, contact->priority_);
    }
    return contact;
}

} // namespace tarn

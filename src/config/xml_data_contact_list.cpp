/*
 * Reads the contact list element into a vector of input contacts, leaving out each child that the
 * contact parser refuses.
 */
#include "config/xml_data_contact_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

std::unique_ptr<XmlDataContactList> XmlDataContactList::Parse(const XmlNode& node)
{
    if (node.name != kXmlContactList)
        return nullptr;
    auto list = std::make_unique<XmlDataContactList>();
    for (const auto& child : node.children) {
        std::shared_ptr<XmlDataInputContact> contact = XmlDataInputContact::Parse(*child);
        // Callers of GetInputContacts therefore get no null entries.
        if (contact)
            list->inputContacts_->push_back(std::move(contact));
    }
    return list;
}

} // namespace tarn

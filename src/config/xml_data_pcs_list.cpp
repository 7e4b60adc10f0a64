/*
 * Collects the `pcs` children of the `pcsList` section in document order, leaving the content of
 * each entry to XmlDataPcsAttributeList.
 */
#include "config/xml_data_pcs_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

std::unique_ptr<XmlDataPcsList> XmlDataPcsList::Parse(const XmlNode& node)
{
    if (node.name != kPcsXmlPcsList)
        return nullptr;
    auto list = std::make_unique<XmlDataPcsList>();
    for (const auto& child : node.children) {
        // Children with other names are passed over without a log entry and do not end the loop.
        if (child->name != kPcsXmlPcs)
            continue;
        std::shared_ptr<XmlDataPcsAttributeList> item = XmlDataPcsAttributeList::Parse(*child);
        if (item)
            list->list_.push_back(std::move(item));
    }
    return list;
}

} // namespace tarn

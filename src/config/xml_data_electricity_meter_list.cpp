/*
 * Collects the meters of the electricity meter list in document order, relying on the item parser
 * to refuse children of other names.
 */
#include "config/xml_data_electricity_meter_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

std::unique_ptr<XmlDataElectricityMeterList> XmlDataElectricityMeterList::Parse(const XmlNode& node)
{
    if (node.name != kMeterXmlElectricityMeterList)
        return nullptr;
    auto list = std::make_unique<XmlDataElectricityMeterList>();
    // The item parser itself keeps only the meters.
    for (const auto& child : node.children) {
        std::shared_ptr<XmlDataElectricityMeterAttributeList> item = XmlDataElectricityMeterAttributeList::Parse(*child);
        // Null covers both a foreign element and a meter with refused texts; either is skipped and
        // the rest of the list is still read.
        if (item)
            list->list_.push_back(std::move(item));
    }
    return list;
}

} // namespace tarn

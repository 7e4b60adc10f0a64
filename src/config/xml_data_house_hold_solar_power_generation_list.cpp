/*
 * Builds the list of household solar devices by passing each child with the expected name to the
 * device's own Parse and keeping the results in document order.
 */
#include "config/xml_data_house_hold_solar_power_generation_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationList> XmlDataHouseHoldSolarPowerGenerationList::Parse(const XmlNode& node)
{
    if (node.name != kEchoXmlHouseHoldSolarPowerGenerationDeviceList)
        return nullptr;
    auto list = std::make_unique<XmlDataHouseHoldSolarPowerGenerationList>();
    for (const auto& child : node.children) {
        if (child->name != kEchoXmlHouseHoldSolarPowerGenerationDevice)
            continue;
        std::shared_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList> item = XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::Parse(*child, kEchoXmlHouseHoldSolarPowerGenerationDevice);
        // A child with the right name can still give null, when its texts could not be written
        // back; it is skipped and the others still load.
        if (item)
            list->list_.push_back(std::move(item));
    }
    return list;
}

} // namespace tarn

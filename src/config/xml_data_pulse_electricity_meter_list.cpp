/*
 * Collects the pulse meters of the `pulseElectricityMeterList` section in document order, leaving
 * the content of each entry to its own Parse.
 */
#include "config/xml_data_pulse_electricity_meter_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

std::unique_ptr<XmlDataPulseElectricityMeterList> XmlDataPulseElectricityMeterList::Parse(const XmlNode& node)
{
    if (node.name != kPulseXmlPulseElectricityMeterList)
        return nullptr;
    auto list = std::make_unique<XmlDataPulseElectricityMeterList>();
    for (const auto& child : node.children) {
        if (child->name != kPulseXmlPulseElectricityMeter)
            continue;
        // Parse hands over sole ownership, which turns into shared ownership here because the list
        // stores shared pointers.
        std::shared_ptr<XmlDataPulseElectricityMeterAttributeList> item = XmlDataPulseElectricityMeterAttributeList::Parse(*child);
        if (item)
            list->list_.push_back(std::move(item));
    }
    return list;
}

} // namespace tarn

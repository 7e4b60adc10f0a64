/*
 * Collects the sensor entries of the section, leaving the parsing of each to the entry class. A
 * section without sensors gives an empty list, which callers can tell from the null of a wrong
 * element.
 */
#include "config/xml_data_weather_sensor_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

std::unique_ptr<XmlDataWeatherSensorList> XmlDataWeatherSensorList::Parse(const XmlNode& node)
{
    if (node.name != kWeatherXmlWeatherSensorList)
        return nullptr;
    auto list = std::make_unique<XmlDataWeatherSensorList>();
    for (const auto& child : node.children) {
        if (child->name != kWeatherXmlWeatherSensor)
            continue;
        std::shared_ptr<XmlDataWeatherSensorAttributeList> item = XmlDataWeatherSensorAttributeList::Parse(*child);
        if (item)
            list->list_.push_back(std::move(item));
    }
    return list;
}

} // namespace tarn

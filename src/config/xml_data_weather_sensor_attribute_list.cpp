/*
 * Builds one sensor record from its XML element: identity comes from the attributes, the remaining
 * values from the children. The inherited connection parser sees each child first, and children
 * that neither side knows are ignored. A missing child leaves the field at its default, so null is
 * returned only for a wrong element name.
 */
#include "config/xml_data_weather_sensor_attribute_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataWeatherSensorAttributeList";

} // namespace

std::unique_ptr<XmlDataWeatherSensorAttributeList> XmlDataWeatherSensorAttributeList::Parse(const XmlNode& node)
{
    if (node.name != kWeatherXmlWeatherSensor)
        return nullptr;
    auto sensor = std::make_unique<XmlDataWeatherSensorAttributeList>();
    sensor->sensorName_ = node.GetAttribute(kWeatherXmlSensorName);
    // An empty attribute leaves type_ at its initial 0.
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kWeatherXmlType), sensor->type_);
    sensor->serial_ = node.GetAttribute(kWeatherXmlSerial);
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        const std::string& text = child->value;
        if (sensor->ParseConnectionField(name, text, kTag))
            continue;
        if (name == kWeatherXmlModuleField)
            sensor->moduleField_ = XmlDataReader::ToInt(text);
        else if (name == kWeatherXmlSensitivityCoefficient)
            // A text that is no number reads as 0, as every number of the file.
            sensor->sensitivityCoefficient_ = XmlDataReader::ToDouble(text);
    }
    return sensor;
}

} // namespace tarn

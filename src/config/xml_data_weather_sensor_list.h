#pragma once

#include "config/xml_data_weather_sensor_attribute_list.h"

#include <memory>
#include <vector>

namespace tarn {

class XmlNode;

// The `weatherSensorList` section: the weather sensors in document order.
class XmlDataWeatherSensorList
{
public:
    using List = std::vector<std::shared_ptr<XmlDataWeatherSensorAttributeList>>;

    virtual ~XmlDataWeatherSensorList() = default;

    // Empty unless the element is named "weatherSensorList"; children that do not
    // parse are skipped.
    static std::unique_ptr<XmlDataWeatherSensorList> Parse(const XmlNode& node);

    const List& GetList() const { return list_; }

private:
    List list_;
};

} // namespace tarn

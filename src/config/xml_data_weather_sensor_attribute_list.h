#pragma once

#include "config/xml_data_rs485_connection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One `weatherSensor` entry of `weatherSensorList`: identity and
// communication parameters of a weather sensor.
class XmlDataWeatherSensorAttributeList : public XmlDataRs485Connection
{
public:
    // Empty unless the element is named "weatherSensor".
    static std::unique_ptr<XmlDataWeatherSensorAttributeList> Parse(const XmlNode& node);

    const std::string& GetSensorName() const { return sensorName_; }
    int GetType() const { return type_; }
    const std::string& GetSerial() const { return serial_; }
    int GetModuleField() const { return moduleField_; }
    double GetSensitivityCoefficient() const { return sensitivityCoefficient_; }

private:
    std::string sensorName_;
    int type_ = 0;
    std::string serial_;
    int moduleField_ = 0;
    double sensitivityCoefficient_ = 0.0;
};

} // namespace tarn

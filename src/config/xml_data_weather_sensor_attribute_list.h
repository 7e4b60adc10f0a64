#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One `weatherSensor` entry of `weatherSensorList`: identity and
// communication parameters of a weather sensor.
class XmlDataWeatherSensorAttributeList
{
public:
    virtual ~XmlDataWeatherSensorAttributeList() = default;

    // Empty unless the element is named "weatherSensor".
    static std::unique_ptr<XmlDataWeatherSensorAttributeList> Parse(const XmlNode& node);

    const std::string& GetSensorName() const { return sensorName_; }
    int GetType() const { return type_; }
    const std::string& GetSerial() const { return serial_; }
    int GetRs485Interface() const { return rs485Interface_; }
    int GetCommunicationAddress() const { return communicationAddress_; }
    uint32_t GetTimeout() const { return timeout_; }
    int GetRs485Mode() const { return rs485Mode_; }
    int GetExpressionNo() const { return expressionNo_; }
    int GetDelimiterType() const { return delimiterType_; }
    uint32_t GetDelimiterBytes() const { return delimiterBytes_; }
    int GetModuleField() const { return moduleField_; }
    double GetSensitivityCoefficient() const { return sensitivityCoefficient_; }

private:
    std::string sensorName_;
    int type_ = 0;
    std::string serial_;
    int rs485Interface_ = 0;
    int communicationAddress_ = 0;
    uint32_t timeout_ = 0;
    int rs485Mode_ = 0;
    int expressionNo_ = 0;
    int delimiterType_ = 0;
    uint32_t delimiterBytes_ = 0;
    int moduleField_ = 0;
    double sensitivityCoefficient_ = 0.0;
};

} // namespace tarn

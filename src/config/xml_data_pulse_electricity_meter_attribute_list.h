#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One `pulseElectricityMeter` entry of `pulseElectricityMeterList`.
class XmlDataPulseElectricityMeterAttributeList
{
public:
    virtual ~XmlDataPulseElectricityMeterAttributeList() = default;

    // Empty unless the element is named "pulseElectricityMeter".
    static std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> Parse(const XmlNode& node);

    const std::string& GetMeterName() const { return meterName_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    int GetRs485Interface() const { return rs485Interface_; }
    int GetCommunicationAddress() const { return communicationAddress_; }
    uint32_t GetTimeout() const { return timeout_; }
    int GetRs485Mode() const { return rs485Mode_; }
    int GetExpressionNo() const { return expressionNo_; }
    int GetDelimiterType() const { return delimiterType_; }
    uint32_t GetDelimiterBytes() const { return delimiterBytes_; }
    const std::string& GetMeterReadingDate() const { return meterReadingDate_; }

private:
    std::string meterName_;
    std::string model_;
    std::string serial_;
    int rs485Interface_ = 0;
    int communicationAddress_ = 0;
    uint32_t timeout_ = 0;
    int rs485Mode_ = 0;
    int expressionNo_ = 0;
    int delimiterType_ = 0;
    uint32_t delimiterBytes_ = 0;
    std::string meterReadingDate_;
};

} // namespace tarn

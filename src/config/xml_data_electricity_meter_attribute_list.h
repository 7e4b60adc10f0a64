#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One `electricityMeter` entry of `electricityMeterList`; a meter polled over
// RS485 has its communication parameters in `alternatePcsSettings`.
class XmlDataElectricityMeterAttributeList
{
public:
    // Element `alternatePcsSettings`.
    class AlternatePcsSettings
    {
    public:
        static std::unique_ptr<AlternatePcsSettings> Parse(const XmlNode& node);

        int GetRs485Interface() const { return rs485Interface_; }
        int GetCommunicationAddress() const { return communicationAddress_; }
        uint32_t GetTimeout() const { return timeout_; }
        int GetRs485Mode() const { return rs485Mode_; }
        int GetExpressionNo() const { return expressionNo_; }
        int GetDelimiterType() const { return delimiterType_; }
        uint32_t GetDelimiterBytes() const { return delimiterBytes_; }
        const std::string& GetRatedOutput() const { return ratedOutput_; }
        const std::string& GetSolarBatteryPower() const { return solarBatteryPower_; }
        int GetSelectedModuleField() const { return selectedModuleField_; }

    private:
        int rs485Interface_ = 0;
        int communicationAddress_ = 0;
        uint32_t timeout_ = 0;
        int rs485Mode_ = 0;
        int expressionNo_ = 0;
        int delimiterType_ = 0;
        uint32_t delimiterBytes_ = 0;
        std::string ratedOutput_;
        std::string solarBatteryPower_;
        int selectedModuleField_ = 0;
    };

    virtual ~XmlDataElectricityMeterAttributeList() = default;

    // Empty unless the element is named "electricityMeter", and for an entry
    // whose texts could not be written back into the file.
    static std::unique_ptr<XmlDataElectricityMeterAttributeList> Parse(const XmlNode& node);

    const std::string& GetMeterName() const { return meterName_; }
    int GetUse() const { return use_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    // Null without an `alternatePcsSettings` child.
    const AlternatePcsSettings* GetAlternatePcsSettings() const { return alternatePcsSettings_.get(); }

private:
    std::string meterName_;
    int use_ = 0;
    std::string model_;
    std::string serial_;
    std::unique_ptr<AlternatePcsSettings> alternatePcsSettings_;
};

} // namespace tarn

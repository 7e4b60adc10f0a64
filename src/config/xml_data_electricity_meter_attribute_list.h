#pragma once

#include "config/xml_data_rs485_connection.h"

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
    class AlternatePcsSettings : public XmlDataRs485Connection
    {
    public:
        static std::unique_ptr<AlternatePcsSettings> Parse(const XmlNode& node);

        const std::string& GetRatedOutput() const { return ratedOutput_; }
        const std::string& GetSolarBatteryPower() const { return solarBatteryPower_; }
        int GetSelectedModuleField() const { return selectedModuleField_; }

    private:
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

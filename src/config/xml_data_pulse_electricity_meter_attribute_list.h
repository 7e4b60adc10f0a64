/*
 * Adds the meter's identity texts and its reading date to the connection parameters inherited from
 * XmlDataRs485Connection, so one object describes both the meter and how to reach it.
 */
#pragma once

#include "config/xml_data_rs485_connection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One `pulseElectricityMeter` entry of `pulseElectricityMeterList`.
class XmlDataPulseElectricityMeterAttributeList : public XmlDataRs485Connection
{
public:
    // Empty unless the element is named "pulseElectricityMeter".
    static std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> Parse(const XmlNode& node);

    const std::string& GetMeterName() const { return meterName_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    const std::string& GetMeterReadingDate() const { return meterReadingDate_; }

private:
    // These texts are empty when the file lacks the attribute or element; a missing one does not
    // make Parse reject the entry.
    std::string meterName_;
    std::string model_;
    std::string serial_;
    std::string meterReadingDate_;
};

} // namespace tarn

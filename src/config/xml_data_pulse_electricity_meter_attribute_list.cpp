#include "config/xml_data_pulse_electricity_meter_attribute_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataPulseElectricityMeterAttributeList";

} // namespace

std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> XmlDataPulseElectricityMeterAttributeList::Parse(const XmlNode& node)
{
    if (node.name != kPulseXmlPulseElectricityMeter)
        return nullptr;
    auto meter = std::make_unique<XmlDataPulseElectricityMeterAttributeList>();
    meter->meterName_ = node.GetAttribute(kPulseXmlMeterName);
    meter->model_ = node.GetAttribute(kPulseXmlModel);
    meter->serial_ = node.GetAttribute(kPulseXmlSerial);
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        const std::string& text = child->value;
        if (name == kPulseXmlRs485Interface)
            meter->rs485Interface_ = XmlDataReader::ToInt(text);
        else if (name == kPulseXmlCommunicationAddress)
            meter->communicationAddress_ = XmlDataReader::ToInt(text);
        else if (name == kPulseXmlTimeout)
            meter->timeout_ = XmlDataReader::ReadTimeout(text, kTag);
        else if (name == kPulseXmlRs485Mode)
            meter->rs485Mode_ = XmlDataReader::ToInt(text);
        else if (name == kPulseXmlExpressionNo)
            meter->expressionNo_ = XmlDataReader::ToInt(text);
        else if (name == kPulseXmlDelimiterType)
            meter->delimiterType_ = XmlDataReader::ToInt(text);
        else if (name == kPulseXmlDelimiterBytes)
            meter->delimiterBytes_ = XmlDataReader::ReadDelimiterBytes(text, kTag);
        else if (name == kPulseXmlMeterReadingDate)
            meter->meterReadingDate_ = text;
    }
    return meter;
}

} // namespace tarn

/*
 * Reads one pulse meter entry: identity texts from the attributes, then the children, which are
 * split between the RS485 base class and this class.
 */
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
        // A true result means the base class has taken the field, so only names it does not know
        // reach the test below. Empty text is passed on as it is.
        if (meter->ParseConnectionField(name, text, kTag))
            continue;
        // The date is stored as plain text, with no check of its form.
        if (name == kPulseXmlMeterReadingDate)
            meter->meterReadingDate_ = text;
    }
    return meter;
}

} // namespace tarn

/*
 * Reads one electricity meter: its identity from attributes and, if present, its RS485 settings
 * from a child element. The attribute texts are checked before any child is read, so a refused
 * meter costs no further parsing. Connection fields are handled by the shared base class, and the
 * nested settings class adds only its own three.
 */
#include "config/xml_data_electricity_meter_attribute_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataElectricityMeterAttributeList";

} // namespace

// Does not check the element name itself; the caller must pass the right element, as the meter's
// Parse does.
std::unique_ptr<XmlDataElectricityMeterAttributeList::AlternatePcsSettings>
XmlDataElectricityMeterAttributeList::AlternatePcsSettings::Parse(const XmlNode& node)
{
    auto settings = std::make_unique<AlternatePcsSettings>();
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        const std::string& text = child->value;
        // The base class gets each child first, and a true result means that the field is dealt
        // with.
        if (settings->ParseConnectionField(name, text, kTag))
            continue;
        if (name == kMeterXmlRatedOutput)
            settings->ratedOutput_ = XmlDataReader::ThreeDecimals(text, kTag, "The number of significant digits in rated_output is 3");
        else if (name == kMeterXmlSolarBatteryPower)
            settings->solarBatteryPower_ = XmlDataReader::ThreeDecimals(text, kTag, "The number of significant digits in solar_battery_power is 3");
        else if (name == kMeterXmlSelectedModuleField)
            settings->selectedModuleField_ = XmlDataReader::ToInt(text);
    }
    return settings;
}

std::unique_ptr<XmlDataElectricityMeterAttributeList> XmlDataElectricityMeterAttributeList::Parse(const XmlNode& node)
{
    if (node.name != kMeterXmlElectricityMeter)
        return nullptr;
    auto meter = std::make_unique<XmlDataElectricityMeterAttributeList>();
    meter->meterName_ = node.GetAttribute(kMeterXmlMeterName);
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kMeterXmlUse), meter->use_);
    meter->model_ = node.GetAttribute(kMeterXmlModel);
    meter->serial_ = node.GetAttribute(kMeterXmlSerial);
    // Meters are also registered from what household devices report.
    if (!XmlDataReader::CheckWritableText(kTag, kMeterXmlMeterName, meter->meterName_)
        || !XmlDataReader::CheckWritableText(kTag, kMeterXmlModel, meter->model_)
        || !XmlDataReader::CheckWritableText(kTag, kMeterXmlSerial, meter->serial_))
        return nullptr;
    for (const auto& child : node.children) {
        // If the element is repeated, the later one replaces the earlier settings completely;
        // their fields are not merged.
        if (child->name == kMeterXmlAlternatePcsSettings)
            meter->alternatePcsSettings_ = AlternatePcsSettings::Parse(*child);
    }
    return meter;
}

} // namespace tarn

/*
 * Reads one `pcs` entry: identity from the attributes, then the `pcsGeneral` and
 * `connectedDeviceList` children through the nested classes. PcsGeneral offers each child to the
 * RS485 base class first and handles only the names the base does not take. The nested parsers do
 * not check element names and do not return null, so the pointers in the finished entry are null
 * only when the child element is absent.
 */
#include "config/xml_data_pcs_attribute_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"
#include "log/logger_log.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataPcsAttributeList";
const std::string kPcsXmlConnectedDeviceList = "connectedDeviceList";
const std::string kPcsXmlKind = "kind";
const std::string kPcsXmlName = "name";
const std::string kPcsXmlDeviceNumber = "deviceNumber";
const size_t kMaxConnectedDeviceNameLength = 64;

} // namespace

std::unique_ptr<XmlDataPcsAttributeList::PcsGeneral> XmlDataPcsAttributeList::PcsGeneral::Parse(const XmlNode& node)
{
    auto general = std::make_unique<PcsGeneral>();
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        const std::string& text = child->value;
        // This test has to come before ParseConnectionField, which would otherwise be given the
        // empty text for the delimiter. Empty text for any other connection field is still passed
        // on to it.
        if (text.empty() && (name == kPcsXmlDelimiterType || name == kPcsXmlDelimiterBytes)) {
            // An empty delimiter element keeps what the entry had.
        } else if (general->ParseConnectionField(name, text, kTag)) {
            // Read as for every RS485 device.
        } else if (name == kPcsXmlRatedOutput) {
            // The rating stays text after ThreeDecimals has handled it, so users of the getter
            // have to convert it themselves. The solar battery power below is treated the same
            // way.
            general->ratedOutput_ = XmlDataReader::ThreeDecimals(text, kTag, "The number of significant digits in rated_output is 3");
        } else if (name == kPcsXmlConversionEfficiency) {
            XmlDataReader::ToIntIfNotEmpty(text, general->conversionEfficiency_);
        } else if (name == kPcsXmlNumberOfMpptIC) {
            // The range is checked only when a number was read. A 0 or 256 is logged and becomes
            // 1, whereas an empty or absent element leaves the default of 0.
            if (XmlDataReader::ToIntIfNotEmpty(text, general->numberOfMpptIC_)
                && (general->numberOfMpptIC_ < 1 || general->numberOfMpptIC_ > 255)) {
                LoggerLog::Debug(kTag, "number_of_mppt_ic_ value is out of range.");
                general->numberOfMpptIC_ = 1;
            }
        } else if (name == kPcsXmlSolarBatteryPower) {
            general->solarBatteryPower_ = XmlDataReader::ThreeDecimals(text, kTag, "The number of significant digits in solar_battery_power is 3");
        }
    }
    return general;
}

std::unique_ptr<XmlDataPcsAttributeList::ConnectedDevice> XmlDataPcsAttributeList::ConnectedDevice::Parse(const XmlNode& node)
{
    auto device = std::make_unique<ConnectedDevice>();
    device->kind_ = node.GetAttribute(kPcsXmlKind);
    device->enabled_ = node.GetAttribute(kXmlEnabled) != "1";
    device->name_ = node.GetAttribute(kPcsXmlName);
    if (XmlDataReader::CountCharacters(device->name_) > kMaxConnectedDeviceNameLength)
        LoggerLog::Debug(kTag, "name_ length is out of range.");
    device->serial_ = node.GetAttribute(kPcsXmlSerial);
    // An empty or missing attribute leaves the device number at 0.
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kPcsXmlDeviceNumber), device->deviceNumber_);
    return device;
}

std::unique_ptr<XmlDataPcsAttributeList> XmlDataPcsAttributeList::Parse(const XmlNode& node)
{
    if (node.name != kPcsXmlPcs)
        return nullptr;
    auto pcs = std::make_unique<XmlDataPcsAttributeList>();
    pcs->pcsName_ = node.GetAttribute(kPcsXmlPcsName);
    pcs->manufacturer_ = node.GetAttribute(kPcsXmlManufacturer);
    pcs->model_ = node.GetAttribute(kPcsXmlModel);
    pcs->serial_ = node.GetAttribute(kPcsXmlSerial);
    // Any text but "0" gives true, and so does a missing attribute, which reads as empty text.
    // This agrees with the default of true in the header.
    pcs->pcsType_ = node.GetAttribute(kPcsXmlPcsType) != "0";
    for (const auto& child : node.children) {
        if (child->name == kPcsXmlPcsGeneral) {
            pcs->pcsGeneral_ = PcsGeneral::Parse(*child);
        } else if (child->name == kPcsXmlConnectedDeviceList) {
            // The list is built apart and then moved in, so a second `connectedDeviceList`
            // replaces the first instead of adding to it. An element without children gives an
            // empty list, which differs from the null of an absent element.
            auto devices = std::make_unique<ConnectedDeviceList>();
            for (const auto& entry : child->children)
                devices->push_back(ConnectedDevice::Parse(*entry));
            pcs->connectedDeviceList_ = std::move(devices);
        }
    }
    return pcs;
}

} // namespace tarn

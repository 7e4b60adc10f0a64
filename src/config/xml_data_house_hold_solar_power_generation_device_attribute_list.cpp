/*
 * Reads one household solar device entry: the inherited ReadFields runs first, then the loop here
 * picks out the two virtual PCS numbers that this class adds. The finished entry is kept only if
 * its texts pass the writable check.
 */
#include "config/xml_data_house_hold_solar_power_generation_device_attribute_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList";

} // namespace

std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>
XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::Parse(const XmlNode& node, const std::string& itemName)
{
    if (node.name != itemName)
        return nullptr;
    auto device = std::make_unique<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>();
    device->ReadFields(node);
    for (const auto& child : node.children) {
        // An empty text leaves the number at its default of 0.
        if (child->name == kEchoXmlVirtualPcsInterface)
            XmlDataReader::ToIntIfNotEmpty(child->value, device->virtualPcsInterface_);
        else if (child->name == kEchoXmlVirtualPcsCommunicationAddress)
            XmlDataReader::ToIntIfNotEmpty(child->value, device->virtualPcsCommunicationAddress_);
    }
    // This has to follow ReadFields, since it judges the texts already stored in the device. A
    // failure drops the whole entry, not just the offending text.
    if (!device->HasWritableTexts(kTag))
        return nullptr;
    return device;
}

} // namespace tarn

/*
 * Reads three kinds of household device list with one parser. The list name selects the item name,
 * and children with that name are passed to the item parser; the result does not record which kind
 * it holds.
 */
#include "config/xml_data_echonet_device_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {
namespace {

// The item element name of a list name; empty for any other name.
std::string ItemName(const std::string& listName)
{
    if (listName == kEchoXmlEcoCuteDeviceList)
        return kEchoXmlEcoCuteDevice;
    if (listName == kEchoXmlStorageBatteryDeviceList)
        return kEchoXmlStorageBatteryDevice;
    if (listName == kEchoXmlSmartMeterDeviceList)
        return kEchoXmlSmartMeterDevice;
    return std::string();
}

} // namespace

std::unique_ptr<XmlDataEchonetDeviceList> XmlDataEchonetDeviceList::Parse(const XmlNode& node, const std::string& listName)
{
    const std::string itemName = ItemName(listName);
    // An unknown list name is refused even if the element carries that same name, because there
    // would be no item name to look for.
    if (itemName.empty() || node.name != listName)
        return nullptr;
    auto list = std::make_unique<XmlDataEchonetDeviceList>();
    for (const auto& child : node.children) {
        // With other names filtered out here, a null item below means that the entry's texts were
        // refused.
        if (child->name != itemName)
            continue;
        std::shared_ptr<XmlDataEchonetDeviceAttributeList> item = XmlDataEchonetDeviceAttributeList::Parse(*child, itemName);
        if (item)
            list->list_.push_back(std::move(item));
    }
    return list;
}

} // namespace tarn

/*
 * Reads one household device entry: two texts from attributes, the other fields from child
 * elements. Parse fills a fresh object through ReadFields and then lets HasWritableTexts decide
 * whether it may be kept. Both helpers are protected, so a derived class can run the same steps,
 * in that order, around its own fields.
 */
#include "config/xml_data_echonet_device_attribute_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataEchonetDeviceAttributeList";

} // namespace

std::unique_ptr<XmlDataEchonetDeviceAttributeList> XmlDataEchonetDeviceAttributeList::Parse(const XmlNode& node, const std::string& itemName)
{
    if (node.name != itemName)
        return nullptr;
    auto device = std::make_unique<XmlDataEchonetDeviceAttributeList>();
    device->ReadFields(node);
    if (!device->HasWritableTexts(kTag))
        return nullptr;
    return device;
}

void XmlDataEchonetDeviceAttributeList::ReadFields(const XmlNode& node)
{
    deviceName_ = node.GetAttribute(kEchoXmlDeviceName);
    model_ = node.GetAttribute(kEchoXmlModel);
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        // The number fields start at 0 and stay so when their element is absent. An empty serial
        // element is ignored, so "A1" followed by an empty one leaves "A1".
        if (name == kEchoXmlReplace)
            XmlDataReader::ToIntIfNotEmpty(child->value, replace_);
        else if (name == kEchoXmlEnableSummary)
            XmlDataReader::ToIntIfNotEmpty(child->value, enableSummary_);
        else if (name == kEchoXmlCommunicationAddress)
            XmlDataReader::ToIntIfNotEmpty(child->value, communicationAddress_);
        else if (name == kEchoXmlSerialNumber && !child->value.empty())
            serialNumber_ = child->value;
    }
}

// The tag is passed in so that the log can name the calling class. Checking stops at the first
// text that fails, so later ones are not examined.
bool XmlDataEchonetDeviceAttributeList::HasWritableTexts(const std::string& tag) const
{
    // Names, models and serials are registered from what the devices report.
    return XmlDataReader::CheckWritableText(tag, kEchoXmlDeviceName, deviceName_)
        && XmlDataReader::CheckWritableText(tag, kEchoXmlModel, model_)
        && XmlDataReader::CheckWritableText(tag, kEchoXmlSerialNumber, serialNumber_);
}

} // namespace tarn

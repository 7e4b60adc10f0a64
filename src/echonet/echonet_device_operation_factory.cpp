/*
 * Turns a device-definition XML file into an EchonetDevice and writes received definitions to
 * disk. Loading parses the file, finds the root by path and wraps it as an XmlNode tree;
 * CreateEchonetDevice then walks that tree, taking the general data from one kind of child and the
 * property definitions from another. Building is more than parsing: a property of the unit type
 * makes ReadUnitScaleFactor query the device itself, so it can take as long as those network
 * exchanges do. An unusable file gives an empty result, while an element without a usable EPC is
 * merely skipped.
 */
#include "echonet/echonet_device_operation_factory.h"

#include <Poco/DOM/Document.h>
#include <Poco/Exception.h>

#include <exception>
#include <vector>

#include "common/constants.h"
#include "common/string_util.h"
#include "device/device_file_name.h"
#include "log/log_text.h"
#include "log/logger_log.h"

namespace tarn {

const std::string EchonetDeviceOperationFactory::kTag = "EchonetDeviceOperationFactory";

namespace {

// Definition files match element names literally, prefix included.
constexpr bool kNamespaces = false;

// The number of a number text, valid or not (the leading number part).
int Converted(const std::string& text)
{
    return StringUtil::ToInt(text);
}

void LogLoadError(const std::string& path, const std::string& message)
{
    LoggerLog::Warn(EchonetDeviceOperationFactory::kTag,
                    "EchonetDeviceXML Load error. file name:[" + path + "] message:[" + message + "]");
}

// The text when the factory accepts it as a number, else empty.
std::string ValidOrEmpty(const std::string& text)
{
    return EchonetDeviceOperationFactory::IsValidNumber(text) ? text : std::string();
}

void ReadDeviceInfo(const XmlNode& info, EchonetDevice& device)
{
    for (const auto& child : info.children) {
        if (child->name == kEchoDevTagType) {
            device.type = child->value;
        } else if (child->name == kEchoDevTagModel) {
            device.model = child->value;
            device.version = child->GetAttribute(kEchoDevAttrVersion);
        } else if (child->name == kEchoDevTagClassGroup) {
            device.classGroup = static_cast<uint8_t>(Converted(child->value));
        } else if (child->name == kEchoDevTagClass) {
            device.classCode = static_cast<uint8_t>(Converted(child->value));
        } else if (child->name == kEchoDevTagErrorType) {
            device.errorType = ValidOrEmpty(child->value);
        }
    }
}

// The definition of one child of a holder; empty without a valid "Epc".
std::shared_ptr<EchonetProperty> ReadProperty(const XmlNode& element, const XmlNode& holder,
                                              const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device)
{
    const std::string epcText = element.GetAttribute(kEchoDevAttrEpc);
    int error = 0;
    const int epc = StringUtil::ToInt(epcText, &error);
    // Reads and lookups go by the EPC, so an element without a valid one is dropped whole rather
    // than stored under 0.
    if (epcText.empty() || error != 0) {
        return nullptr;
    }
    auto property = std::make_shared<EchonetProperty>();
    property->name = element.GetAttribute(kEchoDevAttrName);
    property->type = element.GetAttribute(kEchoDevAttrType);
    property->epc = static_cast<uint16_t>(epc);
    property->timing = element.GetAttribute(kEchoDevAttrTiming);
    const std::string size = element.GetAttribute(kEchoDevAttrSize);
    if (!size.empty()) {
        property->size = static_cast<uint16_t>(Converted(size));
    }
    const std::string unit = element.GetAttribute(kEchoDevAttrUnit);
    if (!unit.empty()) {
        property->unit = unit;
    }
    // For this type the element's own scale factor attribute is not looked at. The epc must be set
    // already, since the scale rows are matched against it, and holder is passed because those
    // rows are siblings of this element.
    if (property->type == kEchoDevTypeUnit) {
        property->scaleFactor = EchonetDeviceOperationFactory::ReadUnitScaleFactor(property->epc, &holder, device);
    } else {
        const std::string scaleFactor = element.GetAttribute(kEchoDevAttrScaleFactor);
        if (!scaleFactor.empty()) {
            property->scaleFactor = static_cast<int16_t>(Converted(scaleFactor));
        }
    }
    property->measurementId = ValidOrEmpty(element.GetAttribute(kEchoDevAttrMeasurementId));
    property->errCode = ValidOrEmpty(element.GetAttribute(kEchoDevAttrErrCode));
    property->errLevel = ValidOrEmpty(element.GetAttribute(kEchoDevAttrErrLevel));
    property->errBit = ValidOrEmpty(element.GetAttribute(kEchoDevAttrErrBit));
    return property;
}

// Every group's first child element holds definitions; the rest of a group
// is not read.
void ReadProperties(const XmlNode& properties, EchonetDevice& definition,
                    const std::shared_ptr<EchonetPropertyList>& list,
                    const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device)
{
    for (const auto& group : properties.children) {
        if (group->children.empty()) {
            continue;
        }
        const XmlNode& holder = *group->children.front();
        for (const auto& element : holder.children) {
            // Element names are not checked: whatever carries a valid Epc becomes a definition,
            // scale rows included.
            if (auto property = ReadProperty(*element, holder, device)) {
                list->push_back(std::move(property));
            }
        }
        // This is the one list shared by all groups, so their definitions add up in file order. A
        // file without a filled group never gets here, and the member keeps its default.
        definition.properties = list;
    }
}

} // namespace

XmlNodePtr EchonetDeviceOperationFactory::LoadDeviceXmlPath(const std::string& path)
{
    std::string error;
    const Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocumentFile(path, &error, kNamespaces);
    if (document.isNull()) {
        LogLoadError(path, error);
        return nullptr;
    }
    try {
        const Poco::XML::Node* root = document->getNodeByPath(kEchoDevRootPath);
        return root == nullptr ? nullptr : std::make_shared<XmlNode>(nullptr, root);
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so its handler has to come first; otherwise
        // the general one would take it and displayText, which puts the exception's name before
        // the message, would not be used.
        LogLoadError(path, e.displayText());
    } catch (const std::exception& e) {
        LogLoadError(path, e.what());
    }
    return nullptr;
}

XmlNodePtr EchonetDeviceOperationFactory::LoadDeviceXmlFile(const std::string& name)
{
    std::string path;
    if (!DeviceFileName::ResolveForReading(name, &path)) {
        return nullptr;
    }
    return LoadDeviceXmlPath(path);
}

std::shared_ptr<EchonetDevice> EchonetDeviceOperationFactory::CreateEchonetDevice(
    const XmlNodePtr& root, const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device)
{
    if (!root) {
        LoggerLog::Debug(kTag, "CreateEchonetDevice : There is no argument content");
        return nullptr;
    }
    if (root->children.empty()) {
        return nullptr;
    }
    const XmlNode& deviceElement = *root->children.front();
    if (deviceElement.name != kEchoDevTagDevice) {
        LoggerLog::Debug(kTag, "CreateEchonetDevice : device tag is not found.");
        return nullptr;
    }
    // From here on the result is never empty: unknown children are skipped and a failed scale read
    // gives 0. A caller that needs properties has to check for them itself.
    auto definition = std::make_shared<EchonetDevice>();
    auto list = std::make_shared<EchonetPropertyList>();
    for (const auto& child : deviceElement.children) {
        if (child->name == kEchoDevTagDeviceInfo) {
            ReadDeviceInfo(*child, *definition);
        } else if (child->name == kEchoDevTagProperties) {
            ReadProperties(*child, *definition, list, device);
        }
    }
    return definition;
}

bool EchonetDeviceOperationFactory::WriteDeviceXml(const XmlNode& root, const Poco::XML::Node* element)
{
    const std::string fileName = root.GetAttribute(kDevAttrFileName);
    const std::string version = root.GetAttribute(kEchoDevAttrVersion);
    if (fileName.empty()) {
        LoggerLog::Warn(kTag, "WriteDeviceXml FileName tag not found.");
        return false;
    }
    std::string path;
    // The name comes from the received definition, so it is resolved before anything is written,
    // and a refused one leaves the disk as it was.
    if (!DeviceFileName::Resolve(fileName, &path) || element == nullptr) {
        return false;
    }
    LoggerLog::Debug(kTag, "Write DeviceXml Version[" + LogText::Cut(version) + "] Name[" + fileName + "]");
    return XmlNode::WriteDomFile(path, element);
}

bool EchonetDeviceOperationFactory::IsValidNumber(const std::string& text)
{
    // Absent optional attributes arrive here as empty text through ValidOrEmpty, so logging them
    // would add a line for each.
    if (text.empty()) {
        return false;
    }
    int error = 0;
    StringUtil::ToInt(text, &error);
    if (error == 0) {
        return true;
    }
    LoggerLog::Debug(kTag, text + " value is out of range.");
    return false;
}

int16_t EchonetDeviceOperationFactory::ReadUnitScaleFactor(uint16_t epc, const XmlNode* holder,
                                                           const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device)
{
    if (epc == 0 || holder == nullptr || !device) {
        return 0;
    }
    // Suppose two rows aim at this epc, the first with value "0x00" and sf "0", the second with
    // "0x01" and "-1", and the device answers 01. The first row differs, the second matches, and
    // the result is -1. Each aimed row with an Epc costs its own exchange, even when both name the
    // same one.
    for (const auto& row : holder->children) {
        const std::string value = row->GetAttribute(kEchoDevAttrScaleValue);
        const std::string sf = row->GetAttribute(kEchoDevAttrScaleSf);
        const std::string target = row->GetAttribute(kEchoDevAttrScaleTarget);
        if (value.empty() || sf.empty() || target.empty() || Converted(target) != static_cast<int>(epc)) {
            continue;
        }
        const std::string rowEpc = row->GetAttribute(kEchoDevAttrEpc);
        if (rowEpc.empty()) {
            continue;
        }
        const EchonetLite::PropertyInfoList read =
            el_host_read_result(device, std::vector<uint8_t>{static_cast<uint8_t>(Converted(rowEpc))});
        // Giving up here instead of trying the next row keeps a silent device from costing one
        // failed exchange for each row. A reply from another device at the address also arrives as
        // a null list.
        if (!read || read->size() != 1 || !read->front()) {
            return 0;
        }
        // The device's digits are lower case, so an upper-case value never matches.
        if ("0x" + read->front()->valueHex == value) {
            // The two sides were compared as text, so a value of "0x1" does not match a device
            // answer of 01 although the numbers are equal. The first match ends the search.
            return static_cast<int16_t>(Converted(sf));
        }
    }
    return 0;
}

} // namespace tarn

/*
 * Turns one channel address element into an object, or refuses it as a whole with a null pointer.
 * Parse checks the element name and the number first, lets ReadChild fill the fields from the
 * children, and checks the texts last, once all of them are known. Two values are treated more
 * softly: a device id out of range is only logged, and an interval out of range falls back to 0.
 * FindVirtualPcsAddress stands apart from parsing and goes from a serial number, through the raw
 * settings tree, to an entry of a given address list.
 */
#include "config/xml_data_channel_address.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"
#include "log/logger_log.h"

#include <cmath>
#include <utility>

namespace tarn {
namespace {

const std::string kTag = "XmlDataChannelAddress";

// The refused name as the log can show it: control bytes become "?".
std::string Printable(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        // The cast matters where char is signed: the UTF-8 byte 0xE3 would compare as -29 and be
        // replaced, but as 227 it is kept.
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    }
    return shown;
}

} // namespace

std::unique_ptr<XmlDataChannelAddress> XmlDataChannelAddress::Parse(const XmlNode& node)
{
    if (node.name != kXmlAddress)
        return nullptr;
    auto address = std::make_unique<XmlDataChannelAddress>();
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kXmlAddressNo), address->no_);
    // no_ starts at 0, so an address whose number was never set is refused here too, before any
    // child is read.
    if (address->no_ < 1 || address->no_ > 31) {
        LoggerLog::Debug(kTag, "no_ value is out of range.");
        return nullptr;
    }
    for (const auto& child : node.children)
        address->ReadChild(*child);
    if (!address->HasSafeTexts())
        return nullptr;
    return address;
}

// Children may come in any order and unknown names are ignored. When a plain text element is
// repeated, the later one wins, even if it is empty.
void XmlDataChannelAddress::ReadChild(const XmlNode& child)
{
    const std::string& name = child.name;
    const std::string& text = child.value;
    if (name == kXmlDeviceId)
        ReadDeviceId(text);
    else if (name == kXmlDeviceName)
        deviceName_ = text;
    else if (name == kXmlEnableMeasurementTime)
        XmlDataReader::ToIntIfNotEmpty(text, enableMeasurementTime_);
    else if (name == kXmlEnableErrorTime)
        XmlDataReader::ToIntIfNotEmpty(text, enableErrorTime_);
    else if (name == kXmlModbusAddress)
        XmlDataReader::ToIntIfNotEmpty(text, modbusAddress_);
    else if (name == kXmlErrorWaitingTime)
        XmlDataReader::ToIntIfNotEmpty(text, errorWaitingTime_);
    else if (name == kXmlIpAddressHostAddress)
        XmlDataReader::ToIntIfNotEmpty(text, ipAddressHostAddress_);
    else if (name == kXmlUnitId)
        XmlDataReader::ToIntIfNotEmpty(text, unitId_);
    else if (name == kXmlType)
        type_ = text;
    else if (name == kXmlSubtype)
        subtype_ = text;
    else if (name == kXmlManufacturer)
        manufacturer_ = text;
    else if (name == kXmlModel)
        model_ = text;
    else if (name == kXmlModelVersion)
        modelVersion_ = text;
    else if (name == kXmlDeviceSettingFile) {
        // Unlike the other texts, an empty element does not erase a file name read earlier.
        if (!text.empty())
            deviceSettingFile_ = text;
    } else if (name == kXmlDatabit)
        XmlDataReader::ToIntIfNotEmpty(text, databit_);
    else if (name == kXmlStopbit)
        XmlDataReader::ToIntIfNotEmpty(text, stopbit_);
    else if (name == kXmlParity)
        XmlDataReader::ToIntIfNotEmpty(text, parity_);
    else if (name == kXmlComInterval)
        ReadComInterval(text);
    else if (name == kXmlComIntervalUnit)
        XmlDataReader::ToIntIfNotEmpty(text, comIntervalUnit_);
    else if (name == kXmlIgnoreMeasurementList) {
        // The set sorts the numbers and drops duplicates, so entries 7, 3, 7 give {3, 7}. A second
        // list element adds to the first instead of replacing it.
        for (const auto& entry : child.children) {
            if (!entry->value.empty())
                ignoreMeasurementList_.insert(XmlDataReader::ToInt(entry->value));
        }
    } else if (name == kXmlComEnabled)
        XmlDataReader::ToIntIfNotEmpty(text, comEnabled_);
    else if (name == kXmlIdentificationNumber)
        identificationNumber_ = text;
}

// Keeps the text exactly as given, whatever the range check finds; the check only writes a Debug
// line, and the address is still accepted.
void XmlDataChannelAddress::ReadDeviceId(const std::string& text)
{
    deviceId_ = text;
    if (text.empty())
        return;
    // Compared as a double so that huge or broken numbers cannot overflow.
    const double id = std::trunc(XmlDataReader::ToDouble(text));
    // Written as a negated "in range" so that NaN, for which both comparisons are false, is
    // reported as well. After truncation 255.9 counts as 255 and passes, while 0.9 counts as 0 and
    // is reported.
    if (!(id >= 1.0 && id <= 255.0))
        LoggerLog::Debug(kTag, "device_id value is out of range.");
}

void XmlDataChannelAddress::ReadComInterval(const std::string& text)
{
    if (text.empty())
        return;
    // The unsigned cast lets the single upper check catch negative input: -1 becomes 4294967295,
    // which is above 31, so the interval is reset to 0. 31 itself is kept.
    comInterval_ = static_cast<uint32_t>(XmlDataReader::ToInt(text));
    if (comInterval_ > 31) {
        LoggerLog::Debug(kTag, "com_interval_ value is out of range.");
        comInterval_ = 0;
    }
}

bool XmlDataChannelAddress::HasSafeTexts() const
{
    // The file name later becomes a path in the device-definition folder.
    if (!XmlDataReader::IsPlainFileName(deviceSettingFile_)) {
        LoggerLog::Error(kTag, "deviceSettingFile is not a plain file name. [" + Printable(deviceSettingFile_) + "]");
        return false;
    }
    // Addresses are also built from what household devices report, and are
    // written back into the settings file.
    const std::pair<const std::string*, const std::string*> texts[] = {
        {&kXmlDeviceId, &deviceId_},         {&kXmlDeviceName, &deviceName_},
        {&kXmlType, &type_},                 {&kXmlSubtype, &subtype_},
        {&kXmlManufacturer, &manufacturer_}, {&kXmlModel, &model_},
        {&kXmlModelVersion, &modelVersion_}, {&kXmlDeviceSettingFile, &deviceSettingFile_},
        {&kXmlIdentificationNumber, &identificationNumber_},
    };
    for (const auto& text : texts) {
        if (!XmlDataReader::CheckWritableText(kTag, *text.first, *text.second))
            return false;
    }
    return true;
}

std::shared_ptr<XmlDataChannelAddress> XmlDataChannelAddress::FindVirtualPcsAddress(const std::string& serialNumber,
                                                                                    const AddressList* addresses,
                                                                                    const XmlNode* settingsRoot)
{
    if (addresses == nullptr || settingsRoot == nullptr)
        return nullptr;
    const XmlNode* solarList = settingsRoot->GetPath(kXmlDeviceList + "/" + kEchoXmlHouseHoldSolarPowerGenerationDeviceList);
    if (solarList == nullptr)
        return nullptr;
    std::string target;
    // There is no early exit, so if several entries carry the serial number, the last one decides,
    // and an empty text there means that nothing is found.
    for (const auto& entry : solarList->children) {
        if (entry->GetChildValue(kEchoXmlSerialNumber) == serialNumber)
            target = entry->GetChildValue(kEchoXmlVirtualPcsCommunicationAddress);
    }
    if (target.empty())
        return nullptr;
    for (const auto& address : *addresses) {
        // Compared as text, not as numbers: number 5 matches "5" but not "05". Null entries in the
        // list are skipped.
        if (address && std::to_string(address->GetNo()) == target)
            return address;
    }
    return nullptr;
}

} // namespace tarn

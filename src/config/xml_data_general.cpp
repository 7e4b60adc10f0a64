/*
 * Turns the `general` element into an XmlDataGeneral. The outer Parse checks the element name,
 * then hands each known child to a plain field, to one of the nested Parse methods or to
 * AppendValidTimes. The nested parsers make no name check of their own, because the caller has
 * already matched the element, and they return an object even when the element has no children. A
 * number outside its range is replaced rather than failing the section, and children with unknown
 * names are ignored.
 */
#include "config/xml_data_general.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"
#include "log/logger_log.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataGeneral";

// A rate or threshold present in the file must be 1 to 100.
int ReadPercent(const std::string& text, int fallback, const std::string& message)
{
    // The fallback is only for a value that is present but out of range: with a fallback of 20,
    // the text 100 gives 100, while 0 or 101 gives 20. An absent element never gets here, so its
    // field keeps the 0 set in the header.
    const int value = XmlDataReader::ToInt(text);
    if (value < 1 || value > 100) {
        LoggerLog::Debug(kTag, message);
        return fallback;
    }
    return value;
}

// Serials come from the household devices themselves; one that could not be
// written back into the file is not kept.
std::string ReadDeviceText(const XmlNode& child)
{
    // Rejected text turns into empty text and the rest of the section still loads. Callers cannot
    // tell this from an element that was absent.
    if (!XmlDataReader::CheckWritableText(kTag, child.name, child.value))
        return std::string();
    return child.value;
}

} // namespace

std::unique_ptr<XmlDataGeneral::System> XmlDataGeneral::System::Parse(const XmlNode& node)
{
    auto system = std::make_unique<System>();
    // Children overwrite the header's defaults in document order, so a repeated element leaves its
    // last value and an absent summary period stays 2.
    for (const auto& child : node.children) {
        if (child->name == kXmlLocale) {
            system->locale_ = child->value;
        } else if (child->name == kXmlLocalelist) {
            system->localelist_ = child->value;
        } else if (child->name == kXmlTimezone) {
            system->timezone_ = child->value;
        } else if (child->name == kXmlSummaryPeriod) {
            system->summaryPeriod_ = XmlDataReader::ToInt(child->value);
        } else if (child->name == kXmlCommunicationErrorRetry) {
            system->communicationErrorRetry_ = static_cast<uint16_t>(XmlDataReader::ToInt(child->value));
            if (system->communicationErrorRetry_ > 99) {
                LoggerLog::Debug(kTag, "communication_error_retry_ value is out of range.");
                system->communicationErrorRetry_ = 0;
            }
        }
    }
    return system;
}

std::unique_ptr<XmlDataGeneral::SelfConsumptionControl> XmlDataGeneral::SelfConsumptionControl::Parse(const XmlNode& node)
{
    auto control = std::make_unique<SelfConsumptionControl>();
    // The switch is an attribute of the element, while the other settings are children. It is kept
    // as an int, but only 0 and 1 pass: a 2 is logged and stored as 0.
    control->enabled_ = XmlDataReader::ToInt(node.GetAttribute(kXmlEnabled));
    if (control->enabled_ != 0 && control->enabled_ != 1) {
        LoggerLog::Debug(kTag, "enabled_ value is out of range.");
        control->enabled_ = 0;
    }
    // The two meter texts are stored unchecked. The percentages go through ReadPercent, so a
    // threshold of 150 is stored as 20 and a raise rate of 150 as 2.
    for (const auto& child : node.children) {
        if (child->name == kXmlPurchaseMeter)
            control->purchaseMeter_ = child->value;
        else if (child->name == kXmlConsumptionMeter)
            control->consumptionMeter_ = child->value;
        else if (child->name == kXmlThreshold)
            control->threshold_ = ReadPercent(child->value, 20, "threshold_ value is out of range.");
        else if (child->name == kXmlRaiseRate)
            control->raiseRate_ = ReadPercent(child->value, 2, "raise_rate_ value is out of range.");
        else if (child->name == kXmlLoweringRate)
            control->loweringRate_ = ReadPercent(child->value, 2, "lowering_rate_ value is out of range.");
    }
    return control;
}

std::unique_ptr<XmlDataGeneral::EchonetDeviceInfo> XmlDataGeneral::EchonetDeviceInfo::Parse(const XmlNode& node)
{
    auto info = std::make_unique<EchonetDeviceInfo>();
    // Each text is checked by itself, so one that is not writable empties its own field and leaves
    // the other three alone.
    for (const auto& child : node.children) {
        if (child->name == kXmlPcsSerial)
            info->pcsSerial_ = ReadDeviceText(*child);
        else if (child->name == kXmlStorageBatterySerial)
            info->storageBatterySerial_ = ReadDeviceText(*child);
        else if (child->name == kXmlBMConnectSerial)
            info->bMConnectSerial_ = ReadDeviceText(*child);
        else if (child->name == kXmlStorageBatteryRevision)
            info->storageBatteryRevision_ = ReadDeviceText(*child);
    }
    return info;
}

std::unique_ptr<XmlDataGeneral> XmlDataGeneral::Parse(const XmlNode& node)
{
    if (node.name != kXmlGeneral)
        return nullptr;
    auto general = std::make_unique<XmlDataGeneral>();
    for (const auto& child : node.children) {
        // A repeated `system` or other nested element replaces the earlier object whole, even for
        // fields the later one lacks, while repeated valid-time elements add to the same list.
        // Cloud cooperation becomes true for any text except exactly "0", so an empty element also
        // switches it on.
        const std::string& name = child->name;
        if (name == kXmlLoggerIp)
            general->loggerIp_ = child->value;
        else if (name == kXmlLoggerDefaultGw)
            general->loggerDefaultGw_ = child->value;
        else if (name == kXmlServerUrl)
            general->serverUrl_ = child->value;
        else if (name == kXmlCloudCooperation)
            general->cloudCooperation_ = child->value != "0";
        else if (name == kXmlSystem)
            general->system_ = System::Parse(*child);
        else if (name == kXmlSelfConsumptionControl)
            general->selfConsumptionControl_ = SelfConsumptionControl::Parse(*child);
        else if (name == kXmlEchonetDeviceInfo)
            general->echonetDeviceInfo_ = EchonetDeviceInfo::Parse(*child);
        else if (name == kXmlPvStartupDate)
            general->pvStartupDate_ = child->value;
        else if (name == kXmlErrorValidTime)
            AppendValidTimes(*child, general->errorValidTimes_);
        else if (name == kXmlMeasurementValidTime)
            AppendValidTimes(*child, general->measurementValidTimes_);
    }
    return general;
}

void XmlDataGeneral::AppendValidTimes(const XmlNode& node, ValidTimeList& list)
{
    for (const auto& child : node.children) {
        // Null comes back for other element names and for a month outside 1 to 12. Such entries
        // are left out, so the list holds no null pointers.
        std::shared_ptr<XmlDataGeneralValidTime> validTime = XmlDataGeneralValidTime::Parse(*child);
        if (validTime)
            list.push_back(std::move(validTime));
    }
}

} // namespace tarn

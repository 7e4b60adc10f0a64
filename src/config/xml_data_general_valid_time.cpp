#include "config/xml_data_general_valid_time.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"
#include "log/logger_log.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataGeneralValidTime";

// Reads an hour of day when the text is not empty; 0 outside 0 to 23.
void ReadHour(const std::string& text, const std::string& message, int& hour)
{
    if (!XmlDataReader::ToIntIfNotEmpty(text, hour))
        return;
    if (hour < 0 || hour > 23) {
        LoggerLog::Debug(kTag, message);
        hour = 0;
    }
}

} // namespace

std::unique_ptr<XmlDataGeneralValidTime> XmlDataGeneralValidTime::Parse(const XmlNode& node)
{
    if (node.name != kXmlValidTime)
        return nullptr;
    auto validTime = std::make_unique<XmlDataGeneralValidTime>();
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kXmlMonth), validTime->month_);
    // An entry without a month would never match; it is dropped like a bad one.
    if (validTime->month_ < 1 || validTime->month_ > 12) {
        LoggerLog::Debug(kTag, "month_ value is out of range.");
        return nullptr;
    }
    for (const auto& child : node.children) {
        if (child->name == kXmlStartTime)
            ReadHour(child->value, "start_time_ value is out of range.", validTime->startTime_);
        else if (child->name == kXmlEndTime)
            ReadHour(child->value, "end_time_ value is out of range.", validTime->endTime_);
    }
    return validTime;
}

} // namespace tarn

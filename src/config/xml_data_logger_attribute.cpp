/*
 * Copies the attributes of the root element `logger` into an object, as text and without
 * interpreting them. Only the plane name is checked, for its length.
 */
#include "config/xml_data_logger_attribute.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"
#include "log/logger_log.h"

namespace tarn {
namespace {

const std::string kTag = "XmlDataLoggerAttribute";
const std::string kXmlLogger = "logger";
// Compared with the result of CountCharacters, not with the string's size in bytes.
const size_t kMaxPlaneNameLength = 256;

} // namespace

std::unique_ptr<XmlDataLoggerAttribute> XmlDataLoggerAttribute::Parse(const XmlNode& node)
{
    if (node.name != kXmlLogger)
        return nullptr;
    auto attribute = std::make_unique<XmlDataLoggerAttribute>();
    attribute->timestamp_ = node.GetAttribute(kLoggerAttrTimestamp);
    attribute->serial_ = node.GetAttribute(kLoggerAttrSerial);
    attribute->version_ = node.GetAttribute(kLoggerAttrVersion);
    attribute->appversion_ = node.GetAttribute(kLoggerAttrAppversion);
    attribute->loggerId_ = node.GetAttribute(kLoggerAttrLoggerId);
    attribute->plantId_ = node.GetAttribute(kLoggerAttrPlantId);
    attribute->planeName_ = node.GetAttribute(kLoggerAttrPlaneName);
    // A name of 256 characters is kept and one of 257 is cleared, not cut short. The other
    // attributes stay, so an overlong name does not affect HasIds.
    if (XmlDataReader::CountCharacters(attribute->planeName_) > kMaxPlaneNameLength) {
        LoggerLog::Debug(kTag, "plant_name has a length greater than 256.");
        attribute->planeName_.clear();
    }
    return attribute;
}

} // namespace tarn

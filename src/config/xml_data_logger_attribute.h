#pragma once

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// The attributes of the plant settings' root element `logger`: the box's
// stamped identity and versions and the plant's identity at the cloud.
class XmlDataLoggerAttribute
{
public:
    virtual ~XmlDataLoggerAttribute() = default;

    // Empty unless the element is named "logger". Missing attributes read as
    // empty text.
    static std::unique_ptr<XmlDataLoggerAttribute> Parse(const XmlNode& node);

    // True when both cloud identities are known.
    bool HasIds() const { return !loggerId_.empty() && !plantId_.empty(); }

    const std::string& GetTimestamp() const { return timestamp_; }
    const std::string& GetSerial() const { return serial_; }
    const std::string& GetVersion() const { return version_; }
    const std::string& GetAppversion() const { return appversion_; }
    const std::string& GetLoggerId() const { return loggerId_; }
    const std::string& GetPlantId() const { return plantId_; }
    const std::string& GetPlaneName() const { return planeName_; }

private:
    std::string timestamp_;
    std::string serial_;
    std::string version_;
    std::string appversion_;
    std::string loggerId_;
    std::string plantId_;
    std::string planeName_;
};

} // namespace tarn

#pragma once

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One household device of an ECHONET Lite device list (`ecoCuteDevice`,
// `storageBatteryDevice` or `smartMeterDevice`).
class XmlDataEchonetDeviceAttributeList
{
public:
    virtual ~XmlDataEchonetDeviceAttributeList() = default;

    // Empty unless the element has the expected item name, and for an entry
    // whose texts could not be written back into the file.
    static std::unique_ptr<XmlDataEchonetDeviceAttributeList> Parse(const XmlNode& node, const std::string& itemName);

    const std::string& GetDeviceName() const { return deviceName_; }
    const std::string& GetModel() const { return model_; }
    int GetReplace() const { return replace_; }
    int GetEnableSummary() const { return enableSummary_; }
    int GetCommunicationAddress() const { return communicationAddress_; }
    const std::string& GetSerialNumber() const { return serialNumber_; }

protected:
    // Reads the two attributes and the children that are among the six
    // fields; other children are left to the caller.
    void ReadFields(const XmlNode& node);
    // False, with an Error line, when a text could not be written back.
    bool HasWritableTexts(const std::string& tag) const;

private:
    std::string deviceName_;
    std::string model_;
    int replace_ = 0;
    int enableSummary_ = 0;
    int communicationAddress_ = 0;
    std::string serialNumber_;
};

} // namespace tarn

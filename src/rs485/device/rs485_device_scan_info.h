#pragma once

#include <string>
#include <vector>

namespace tarn {

class DeviceInfo;

// The identification of one device found by a scan: a result code (0 the
// device was identified, 1 no device of the channel gave a scan result, 4 no
// reply; the logging manager adds codes of its own) and six texts, filled
// from the device definition that found the device and the serial read.
class RS485DeviceScanInfo
{
public:
    // Result codes: the definition identified the device; no device of the
    // channel gave a scan result (or the reply did not fit); no reply; no
    // definition identified it, or its identity is incomplete.
    static constexpr int kResultIdentified = 0;
    static constexpr int kResultNotFound = 1;
    static constexpr int kResultNoReply = 4;
    static constexpr int kResultNotIdentified = 5;

    // info: the definition's identity, or null to leave the texts empty.
    RS485DeviceScanInfo(const DeviceInfo* info, int result);
    virtual ~RS485DeviceScanInfo() = default;

    // Manufacturer, the first model and its version, type and subtype; the
    // serial number is not touched.
    void CopyFromDeviceInfo(const DeviceInfo& info);
    void SetSerial(const std::string& serial) { serial_ = serial; }
    int GetResult() const { return result_; }

    // The answer of the device connection information command, appended to
    // list: "FAILURE" and the code, or "SUCCESS" and the six texts. An
    // identified device without manufacturer, model or type empties the
    // list and gives "FAILURE", "5".
    void ToResultList(std::vector<std::string>& list) const;
    // "SUCCESS" and the six texts, when manufacturer, model and type are all
    // known; false, with list untouched, otherwise.
    bool AppendSuccessList(std::vector<std::string>& list) const;

    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetModelVersion() const { return modelVersion_; }
    const std::string& GetSerial() const { return serial_; }
    const std::string& GetType() const { return type_; }
    const std::string& GetSubType() const { return subType_; }

private:
    int result_;
    std::string manufacturer_;
    std::string model_;
    std::string modelVersion_;
    std::string serial_;
    std::string type_;
    std::string subType_;
};

} // namespace tarn

#pragma once

#include <memory>
#include <set>
#include <string>

namespace tarn {

class XmlDataChannel;
class XmlDataChannelAddress;

// The plant-settings record of one logged ECHONET Lite device and the
// physical id it is logged under. Made on the discovery thread and not
// changed afterwards, so any thread may read it.
class EchonetLoggingInfoDevice
{
public:
    static const std::string kTag; // "EchonetLoggingInfoDevice"

    // Empty texts, zero numbers, false and an empty set.
    EchonetLoggingInfoDevice() = default;
    virtual ~EchonetLoggingInfoDevice() = default;

    // The record of one address of the ECHONET channel; empty (Debug line)
    // when either is missing.
    static std::shared_ptr<EchonetLoggingInfoDevice> CreateFromXmlDataAddress(
        const std::shared_ptr<XmlDataChannel>& channel, const std::shared_ptr<XmlDataChannelAddress>& address);

    // Seconds of the settings as milliseconds, held to the range of int.
    static int ToWaitingTimeMs(int seconds);

    int GetNo() const { return no_; }
    int GetDeviceId() const { return deviceId_; }
    const std::string& GetDeviceName() const { return deviceName_; }
    const std::string& GetPhysicalId() const { return physicalId_; }
    bool IsEnableErrorTime() const { return enableErrorTime_; }
    // Milliseconds.
    int GetErrorWaitingTime() const { return errorWaitingTime_; }
    int GetUnitId() const { return unitId_; }
    const std::string& GetType() const { return type_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    // The definition file's name without ".xml".
    const std::string& GetDeviceSettingFile() const { return deviceSettingFile_; }
    // EPCs that are read but not summarised.
    const std::set<int>& GetIgnoreMeasurementList() const { return ignoreMeasurementList_; }
    const std::string& GetIdentificationNumber() const { return identificationNumber_; }

private:
    int no_ = 0;
    int deviceId_ = 0;
    std::string deviceName_;
    std::string physicalId_;
    bool enableErrorTime_ = false;
    int errorWaitingTime_ = 0;
    int unitId_ = 0;
    std::string type_;
    std::string manufacturer_;
    std::string model_;
    std::string deviceSettingFile_;
    std::set<int> ignoreMeasurementList_;
    std::string identificationNumber_;
};

} // namespace tarn

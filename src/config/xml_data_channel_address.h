#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarn {

class XmlNode;

// One `address` of a channel: the device polled there, the definition file
// that drives it, its serial-line parameters and when it is read.
class XmlDataChannelAddress
{
public:
    using AddressList = std::vector<std::shared_ptr<XmlDataChannelAddress>>;

    virtual ~XmlDataChannelAddress() = default;

    // Empty unless the element is named "address" and its `no` is 1 to 31.
    // Also empty, with an Error line, when `deviceSettingFile` is no bare
    // file name or a text could not be written back into the file.
    static std::unique_ptr<XmlDataChannelAddress> Parse(const XmlNode& node);

    // The address standing for the virtual PCS of the household solar device
    // with the given serial number: the settings tree's entry of that serial
    // names it by `virtualPcsCommunicationAddress`; the first address of the
    // list whose `no` equals that text is returned. Empty without a list, a
    // tree, such an entry or such an address.
    static std::shared_ptr<XmlDataChannelAddress> FindVirtualPcsAddress(const std::string& serialNumber,
                                                                        const AddressList* addresses,
                                                                        const XmlNode* settingsRoot);

    int GetNo() const { return no_; }
    const std::string& GetDeviceId() const { return deviceId_; }
    const std::string& GetDeviceName() const { return deviceName_; }
    int GetEnableMeasurementTime() const { return enableMeasurementTime_; }
    int GetEnableErrorTime() const { return enableErrorTime_; }
    int GetModbusAddress() const { return modbusAddress_; }
    int GetErrorWaitingTime() const { return errorWaitingTime_; }
    int GetIpAddressHostAddress() const { return ipAddressHostAddress_; }
    int GetUnitId() const { return unitId_; }
    const std::string& GetType() const { return type_; }
    const std::string& GetSubtype() const { return subtype_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetModelVersion() const { return modelVersion_; }
    // Without the ending ".xml"; empty when not given.
    const std::string& GetDeviceSettingFile() const { return deviceSettingFile_; }
    int GetDatabit() const { return databit_; }
    int GetStopbit() const { return stopbit_; }
    int GetParity() const { return parity_; }
    uint32_t GetComInterval() const { return comInterval_; }
    int GetComIntervalUnit() const { return comIntervalUnit_; }
    const std::set<int>& GetIgnoreMeasurementList() const { return ignoreMeasurementList_; }
    int GetComEnabled() const { return comEnabled_; }
    const std::string& GetIdentificationNumber() const { return identificationNumber_; }

private:
    void ReadChild(const XmlNode& child);
    void ReadDeviceId(const std::string& text);
    void ReadComInterval(const std::string& text);
    bool HasSafeTexts() const;

    int no_ = 0;
    std::string deviceId_;
    std::string deviceName_;
    int enableMeasurementTime_ = 0;
    int enableErrorTime_ = 0;
    int modbusAddress_ = 0;
    int errorWaitingTime_ = 0;
    int ipAddressHostAddress_ = 0;
    int unitId_ = 0;
    std::string type_;
    std::string subtype_;
    std::string manufacturer_;
    std::string model_;
    std::string modelVersion_;
    std::string deviceSettingFile_;
    int databit_ = 0;
    int stopbit_ = 0;
    int parity_ = 0;
    uint32_t comInterval_ = 0;
    int comIntervalUnit_ = 0;
    std::set<int> ignoreMeasurementList_;
    int comEnabled_ = 0;
    std::string identificationNumber_;
};

} // namespace tarn

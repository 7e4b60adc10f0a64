#pragma once

#include "config/xml_data_rs485_connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class XmlNode;

// One `pcs` entry of `pcsList`: a power conditioner with its identity, its
// communication parameters and ratings, and the devices connected to it.
class XmlDataPcsAttributeList
{
public:
    // Element `pcsGeneral`.
    class PcsGeneral : public XmlDataRs485Connection
    {
    public:
        static std::unique_ptr<PcsGeneral> Parse(const XmlNode& node);

        const std::string& GetRatedOutput() const { return ratedOutput_; }
        int GetConversionEfficiency() const { return conversionEfficiency_; }
        int GetNumberOfMpptIC() const { return numberOfMpptIC_; }
        const std::string& GetSolarBatteryPower() const { return solarBatteryPower_; }

    private:
        std::string ratedOutput_;
        int conversionEfficiency_ = 0;
        int numberOfMpptIC_ = 0;
        std::string solarBatteryPower_;
    };

    // One child of `connectedDeviceList`, whatever its element name.
    class ConnectedDevice
    {
    public:
        static std::unique_ptr<ConnectedDevice> Parse(const XmlNode& node);

        const std::string& GetKind() const { return kind_; }
        bool IsEnabled() const { return enabled_; }
        const std::string& GetName() const { return name_; }
        const std::string& GetSerial() const { return serial_; }
        int GetDeviceNumber() const { return deviceNumber_; }

    private:
        std::string kind_;
        bool enabled_ = false;
        std::string name_;
        std::string serial_;
        int deviceNumber_ = 0;
    };

    using ConnectedDeviceList = std::vector<std::shared_ptr<ConnectedDevice>>;

    virtual ~XmlDataPcsAttributeList() = default;

    // Empty unless the element is named "pcs".
    static std::unique_ptr<XmlDataPcsAttributeList> Parse(const XmlNode& node);

    const std::string& GetPcsName() const { return pcsName_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    bool GetPcsType() const { return pcsType_; }
    // Null without a `pcsGeneral` child.
    const PcsGeneral* GetPcsGeneral() const { return pcsGeneral_.get(); }
    // Null without a `connectedDeviceList` child.
    const ConnectedDeviceList* GetConnectedDeviceList() const { return connectedDeviceList_.get(); }

private:
    std::string pcsName_;
    std::string manufacturer_;
    std::string model_;
    std::string serial_;
    bool pcsType_ = true;
    std::unique_ptr<PcsGeneral> pcsGeneral_;
    std::unique_ptr<ConnectedDeviceList> connectedDeviceList_;
};

} // namespace tarn

#pragma once

#include "config/xml_data_device_info.h"
#include "config/xml_data_echonet_device_list.h"
#include "config/xml_data_electricity_meter_list.h"
#include "config/xml_data_house_hold_solar_power_generation_list.h"
#include "config/xml_data_pcs_list.h"
#include "config/xml_data_pulse_electricity_meter_list.h"
#include "config/xml_data_rs485_connection.h"
#include "config/xml_data_weather_sensor_list.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace tarn {

class XmlNode;

// The `deviceList` section: the plant's devices by kind, and an index of the
// RS485 devices' serial-line parameters by physical id.
class XmlDataDeviceList
{
public:
    using DeviceIndex = std::unordered_map<std::string, std::shared_ptr<XmlDataDeviceInfo>>;

    virtual ~XmlDataDeviceList() = default;

    // Empty unless the element is named "deviceList". A list that occurs
    // twice is taken from its later element.
    static std::unique_ptr<XmlDataDeviceList> Parse(const XmlNode& node);

    // "%02d%02d" of the RS485 interface and the address: 1 and 5 give "0105".
    static std::string MakePhysicalId(int rs485Interface, int communicationAddress);

    // The index entry of a physical id; empty when there is none.
    std::shared_ptr<XmlDataDeviceInfo> FindDeviceInfo(const std::string& physicalId) const;

    // Each list is empty when the section lacks it.
    std::shared_ptr<XmlDataPcsList> GetPcsList() const { return pcsList_; }
    std::shared_ptr<XmlDataWeatherSensorList> GetWeatherSensorList() const { return weatherSensorList_; }
    std::shared_ptr<XmlDataElectricityMeterList> GetElectricityMeterList() const { return electricityMeterList_; }
    std::shared_ptr<XmlDataPulseElectricityMeterList> GetPulseElectricityMeterList() const { return pulseElectricityMeterList_; }
    std::shared_ptr<XmlDataEchonetDeviceList> GetEcoCuteDeviceList() const { return ecoCuteDeviceList_; }
    std::shared_ptr<XmlDataEchonetDeviceList> GetStorageBatteryDeviceList() const { return storageBatteryDeviceList_; }
    std::shared_ptr<XmlDataEchonetDeviceList> GetSmartMeterDeviceList() const { return smartMeterDeviceList_; }
    std::shared_ptr<XmlDataHouseHoldSolarPowerGenerationList> GetHouseHoldSolarPowerGenerationDeviceList() const
    {
        return houseHoldSolarPowerGenerationDeviceList_;
    }
    const DeviceIndex& GetDeviceIndex() const { return deviceIndex_; }

private:
    // Indexes PCS, weather sensors, electricity meters and pulse meters in
    // this order; a later device on the same physical id replaces an earlier.
    void BuildDeviceIndex();
    void AddToIndex(const XmlDataRs485Connection& connection);

    std::shared_ptr<XmlDataPcsList> pcsList_;
    std::shared_ptr<XmlDataWeatherSensorList> weatherSensorList_;
    std::shared_ptr<XmlDataElectricityMeterList> electricityMeterList_;
    std::shared_ptr<XmlDataPulseElectricityMeterList> pulseElectricityMeterList_;
    std::shared_ptr<XmlDataEchonetDeviceList> ecoCuteDeviceList_;
    std::shared_ptr<XmlDataEchonetDeviceList> storageBatteryDeviceList_;
    std::shared_ptr<XmlDataEchonetDeviceList> smartMeterDeviceList_;
    std::shared_ptr<XmlDataHouseHoldSolarPowerGenerationList> houseHoldSolarPowerGenerationDeviceList_;
    DeviceIndex deviceIndex_{10};
};

} // namespace tarn

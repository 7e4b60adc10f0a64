/*
 * Sorts the children of the device list section into one typed list per kind of device, then
 * derives an index of serial-line parameters from four of those lists. The index is keyed by
 * interface and address, so FindDeviceInfo can answer without knowing the kind of device. It is a
 * snapshot made at the end of Parse and holds its own records, not references to the devices.
 */
#include "config/xml_data_device_list.h"

#include "common/constants.h"
#include "common/xml_node.h"

#include <Poco/Format.h>

namespace tarn {

std::unique_ptr<XmlDataDeviceList> XmlDataDeviceList::Parse(const XmlNode& node)
{
    if (node.name != kXmlDeviceList)
        return nullptr;
    auto devices = std::make_unique<XmlDataDeviceList>();
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == kPcsXmlPcsList)
            devices->pcsList_ = XmlDataPcsList::Parse(*child);
        else if (name == kWeatherXmlWeatherSensorList)
            devices->weatherSensorList_ = XmlDataWeatherSensorList::Parse(*child);
        else if (name == kMeterXmlElectricityMeterList)
            devices->electricityMeterList_ = XmlDataElectricityMeterList::Parse(*child);
        else if (name == kPulseXmlPulseElectricityMeterList)
            devices->pulseElectricityMeterList_ = XmlDataPulseElectricityMeterList::Parse(*child);
        else if (name == kEchoXmlEcoCuteDeviceList)
            devices->ecoCuteDeviceList_ = XmlDataEchonetDeviceList::Parse(*child, name);
        else if (name == kEchoXmlStorageBatteryDeviceList)
            devices->storageBatteryDeviceList_ = XmlDataEchonetDeviceList::Parse(*child, name);
        else if (name == kEchoXmlSmartMeterDeviceList)
            devices->smartMeterDeviceList_ = XmlDataEchonetDeviceList::Parse(*child, name);
        else if (name == kEchoXmlHouseHoldSolarPowerGenerationDeviceList)
            devices->houseHoldSolarPowerGenerationDeviceList_ = XmlDataHouseHoldSolarPowerGenerationList::Parse(*child);
    }
    // Must come after the loop, because the index is built from the finished lists; this also
    // makes its order independent of the order of the elements.
    devices->BuildDeviceIndex();
    return devices;
}

std::string XmlDataDeviceList::MakePhysicalId(int rs485Interface, int communicationAddress)
{
    // The width 2 is a minimum: short numbers are padded but long ones are not cut, so 1 and 123
    // give "01123".
    return Poco::format("%02d%02d", rs485Interface, communicationAddress);
}

std::shared_ptr<XmlDataDeviceInfo> XmlDataDeviceList::FindDeviceInfo(const std::string& physicalId) const
{
    // Uses find because operator[] would insert an empty entry for an unknown id, and could not be
    // called in a const method.
    const auto found = deviceIndex_.find(physicalId);
    if (found == deviceIndex_.end())
        return nullptr;
    return found->second;
}

void XmlDataDeviceList::BuildDeviceIndex()
{
    deviceIndex_.clear();
    if (pcsList_) {
        for (const auto& pcs : pcsList_->GetList()) {
            const auto* general = pcs->GetPcsGeneral();
            // A PCS without its general part has no connection to index and is left out.
            if (general)
                AddToIndex(*general);
        }
    }
    if (weatherSensorList_) {
        for (const auto& sensor : weatherSensorList_->GetList())
            AddToIndex(*sensor);
    }
    if (electricityMeterList_) {
        for (const auto& meter : electricityMeterList_->GetList()) {
            const auto* settings = meter->GetAlternatePcsSettings();
            // Meters without alternate PCS settings get no entry, so looking for them by physical
            // id finds nothing.
            if (settings)
                AddToIndex(*settings);
        }
    }
    if (pulseElectricityMeterList_) {
        for (const auto& meter : pulseElectricityMeterList_->GetList())
            AddToIndex(*meter);
    }
}

void XmlDataDeviceList::AddToIndex(const XmlDataRs485Connection& connection)
{
    // Assigning through operator[] makes the later device win. A caller still holding the earlier
    // record keeps it unchanged, since a new one is created. The casts keep only the low 16 bits
    // of the delimiter values.
    deviceIndex_[MakePhysicalId(connection.GetRs485Interface(), connection.GetCommunicationAddress())] =
        std::make_shared<XmlDataDeviceInfo>(connection.GetTimeout(), static_cast<uint16_t>(connection.GetDelimiterType()),
                                            static_cast<uint16_t>(connection.GetDelimiterBytes()));
}

} // namespace tarn

#include "echonet/echonet_channel_controller.h"

// Discovery and automatic registration of the household devices on the
// ECHONET Lite network.

#include <Poco/DOM/Document.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "acquisition/measurement_value_manager.h"
#include "acquisition/summary_channel.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_address.h"
#include "config/xml_data_channel_list.h"
#include "config/xml_data_device_list.h"
#include "config/xml_data_echonet_device_attribute_list.h"
#include "config/xml_data_echonet_device_list.h"
#include "config/xml_data_house_hold_solar_power_generation_device_attribute_list.h"
#include "config/xml_data_house_hold_solar_power_generation_list.h"
#include "config/xml_data_reader.h"
#include "device/device_file_name.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_logging_info_device.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

using DeviceInfoPtr = std::shared_ptr<EchonetLite::EchonetDeviceInfo>;

// Definition files match element names literally, prefix included.
constexpr bool kNamespaces = false;

const std::string kDefinitionExtension = ".xml";

void LogLoadError(const std::string& entry, const std::string& message)
{
    LoggerLog::Warn(EchonetChannelController::kTag,
                    "EchonetDeviceXML Load error. file name:[" + entry + "] message:[" + message + "]");
}

// What a definition's "lggrdev:DeviceInfo" says about the devices it fits.
struct Identification
{
    std::set<std::string> keys;
    std::string classGroup;
    std::string classCode;
    bool makerCodeValid = false;
    int makerCode = 0;

    explicit Identification(const XmlNode& info)
    {
        for (const auto& child : info.children) {
            if (child->value.empty()) {
                continue;
            }
            if (child->name == kEchoDevTagModel) {
                keys.insert(child->value + "_" + child->GetAttribute(kEchoDevAttrVersion));
            } else if (child->name == kEchoDevTagClassGroup) {
                classGroup = child->value;
            } else if (child->name == kEchoDevTagClass) {
                classCode = child->value;
            } else if (child->name == kEchoDevTagManufacturerCode) {
                int error = 0;
                makerCode = StringUtil::ToInt(child->value, &error);
                makerCodeValid = error == 0;
            }
        }
    }

    bool Complete() const { return !keys.empty() && !classGroup.empty() && !classCode.empty() && makerCodeValid; }

    bool Fits(const std::string& key, uint8_t wantedGroup, uint8_t wantedClass, int wantedMaker) const
    {
        // Whole numbers: a class text above 255 never fits a byte.
        return keys.count(key) != 0 && StringUtil::ToInt(classGroup) == wantedGroup &&
               StringUtil::ToInt(classCode) == wantedClass && makerCode == wantedMaker;
    }
};

// The name before its first ".xml"; the whole name when there is none or
// the name starts with it.
std::string WithoutExtension(const std::string& name)
{
    const size_t at = name.find(kDefinitionExtension);
    return at == std::string::npos || at == 0 ? name : name.substr(0, at);
}

// The lowest address number of channel 4 that none of used holds; 0 when
// every number is taken.
int FreeAddressNo(const std::set<int>& used)
{
    for (int no = 1; no <= EchonetChannelController::kMaxAddressNo; ++no) {
        if (used.count(no) == 0) {
            return no;
        }
    }
    return 0;
}

// The last channel numbered 4.
std::shared_ptr<XmlDataChannel> EchonetChannelOf(const XmlDataChannelList& channels)
{
    std::shared_ptr<XmlDataChannel> echonetChannel;
    for (const auto& channel : channels.GetChannelList()) {
        if (channel && channel->GetNo() == EchonetChannelController::kChannelNumber) {
            echonetChannel = channel;
        }
    }
    return echonetChannel;
}

template <typename List>
std::string NameMarkedForReplacement(const std::shared_ptr<List>& list)
{
    if (list) {
        for (const auto& entry : list->GetList()) {
            if (entry && entry->GetReplace() == 1) {
                return entry->GetDeviceName();
            }
        }
    }
    return std::string();
}

// The number of the channel-4 address that a new device of the type takes
// over in the settings: the address named after the first entry of the
// type's device list that is marked for replacement (the entry the device
// is given); 0 when nothing of the type is being replaced.
int ReplacedAddressNo(const std::string& type, const SystemSettingXmlManager::Model& settings)
{
    const auto& devices = settings.GetDeviceList();
    const auto& channels = settings.GetChannelList();
    if (!devices || !channels) {
        return 0;
    }
    std::string name;
    if (type == kEchoTypeHouseHoldSolarPowerGeneration) {
        name = NameMarkedForReplacement(devices->GetHouseHoldSolarPowerGenerationDeviceList());
    } else if (type == kEchoTypeStorageBattery) {
        name = NameMarkedForReplacement(devices->GetStorageBatteryDeviceList());
    } else if (type == kEchoTypeSmartMeter) {
        name = NameMarkedForReplacement(devices->GetSmartMeterDeviceList());
    }
    if (name.empty()) {
        return 0;
    }
    const auto echonetChannel = EchonetChannelOf(*channels);
    if (!echonetChannel) {
        return 0;
    }
    for (const auto& address : echonetChannel->GetAddressList()) {
        if (address && address->GetDeviceName() == name) {
            return address->GetNo();
        }
    }
    return 0;
}

template <typename List>
std::string SerialAt(const std::shared_ptr<List>& list, int no)
{
    if (list) {
        for (const auto& entry : list->GetList()) {
            if (entry && entry->GetCommunicationAddress() == no) {
                return entry->GetSerialNumber();
            }
        }
    }
    return std::string();
}

// The serial the settings registered the device of a channel-4 address
// under: the serialNumber of its entry in the device list of its type,
// what the cloud and the plant's own reads name it by (the address's
// deviceName is a name an operator may change); empty without one.
std::string RegisteredSerial(const XmlDataChannelAddress& address, const SystemSettingXmlManager::Model& settings)
{
    std::string serial;
    if (const auto& devices = settings.GetDeviceList()) {
        if (address.GetType() == kEchoTypeHouseHoldSolarPowerGeneration) {
            serial = SerialAt(devices->GetHouseHoldSolarPowerGenerationDeviceList(), address.GetNo());
        } else if (address.GetType() == kEchoTypeStorageBattery) {
            serial = SerialAt(devices->GetStorageBatteryDeviceList(), address.GetNo());
        } else if (address.GetType() == kEchoTypeSmartMeter) {
            serial = SerialAt(devices->GetSmartMeterDeviceList(), address.GetNo());
        }
    }
    return serial;
}

using RegisteredSerials = std::map<int, std::string>;

// Found with the same identification number, class and maker: the same
// device, or one whose production number changed.
bool IsSameObject(const EchonetLite::EchonetDeviceInfo& a, const EchonetLite::EchonetDeviceInfo& b)
{
    return a.deviceType == b.deviceType && a.identificationNumber == b.identificationNumber &&
           a.makerCode == b.makerCode;
}

// Nothing tells the two apart: the same object with the same production
// number (or both without one).
bool IsSameDevice(const EchonetLite::EchonetDeviceInfo& a, const EchonetLite::EchonetDeviceInfo& b)
{
    return IsSameObject(a, b) && a.productionNumber == b.productionNumber;
}

// Whose texts the commands and the device log tell apart by class, maker
// and serial.
bool IsSameSerial(const EchonetLite::EchonetDeviceInfo& a, const EchonetLite::EchonetDeviceInfo& b)
{
    return a.deviceType == b.deviceType && a.makerCode == b.makerCode && a.serialNumber == b.serialNumber;
}

// The address of the settings that registered the device: its
// identification number and type, and the serial registration gave it.
bool IsRegisteredAs(const XmlDataChannelAddress& address, const std::string& serial,
                    const EchonetLite::EchonetDeviceInfo& device)
{
    return address.GetIdentificationNumber() == device.identificationNumber &&
           address.GetType() == device.deviceType &&
           ((!device.productionNumber.empty() && serial == device.productionNumber) ||
            serial == device.identificationNumber);
}

// Where one discovered device of a run belongs: the controller that logs
// it, and the settings address it is registered at; neither for a new
// device.
struct Placement
{
    DeviceInfoPtr device;
    std::shared_ptr<EchonetDeviceController> controller;
    std::shared_ptr<XmlDataChannelAddress> address;
};

// Each discovered device to a controller and an address of the settings,
// each taken once: first those the device matches whole, then a
// controller or address of its identification number whose production
// number differs (a firmware update, a board swap), so that a device still
// found as it was keeps its own.
class DevicePlacer
{
public:
    DevicePlacer(const EchonetChannelController::DeviceList& controllers,
                 const EchonetChannelController::AddressList* addresses, const RegisteredSerials& serials)
        : controllers_(controllers), addresses_(addresses), serials_(serials)
    {
    }

    void Place(std::vector<Placement>& placements)
    {
        for (Placement& placement : placements) {
            PlaceWhole(placement);
        }
        for (Placement& placement : placements) {
            if (!placement.controller && !placement.address) {
                PlaceChanged(placement);
            }
        }
    }

private:
    void PlaceWhole(Placement& placement)
    {
        const auto& device = *placement.device;
        for (const auto& controller : controllers_) {
            const auto known = controller ? controller->GetEchonetDeviceInfo() : nullptr;
            if (known && !IsTaken(controller) && IsSameDevice(*known, device)) {
                Take(placement, controller, AddressOf(controller));
                return;
            }
        }
        for (const auto& address : Addresses()) {
            if (address && !IsTaken(address->GetNo()) && IsRegisteredAs(*address, SerialOf(*address), device)) {
                Take(placement, ControllerAt(address->GetNo()), address);
                return;
            }
        }
    }

    void PlaceChanged(Placement& placement)
    {
        const auto& device = *placement.device;
        for (const auto& controller : controllers_) {
            const auto known = controller ? controller->GetEchonetDeviceInfo() : nullptr;
            if (known && !IsTaken(controller) && IsSameObject(*known, device)) {
                Take(placement, controller, AddressOf(controller));
                return;
            }
        }
        for (const auto& address : Addresses()) {
            if (address && !IsTaken(address->GetNo()) &&
                address->GetIdentificationNumber() == device.identificationNumber &&
                address->GetType() == device.deviceType) {
                Take(placement, ControllerAt(address->GetNo()), address);
                return;
            }
        }
    }

    std::string SerialOf(const XmlDataChannelAddress& address) const
    {
        const auto serial = serials_.find(address.GetNo());
        return serial != serials_.end() ? serial->second : std::string();
    }

    const EchonetChannelController::AddressList& Addresses() const
    {
        static const EchonetChannelController::AddressList none;
        return addresses_ != nullptr ? *addresses_ : none;
    }

    static int NoOf(const std::shared_ptr<EchonetDeviceController>& controller)
    {
        const auto record = controller->GetLoggingInfoDevice();
        return record ? record->GetNo() : 0;
    }

    std::shared_ptr<XmlDataChannelAddress> AddressOf(const std::shared_ptr<EchonetDeviceController>& controller) const
    {
        for (const auto& address : Addresses()) {
            if (address && address->GetNo() == NoOf(controller)) {
                return address;
            }
        }
        return nullptr;
    }

    std::shared_ptr<EchonetDeviceController> ControllerAt(int no) const
    {
        for (const auto& controller : controllers_) {
            if (controller && !IsTaken(controller) && NoOf(controller) == no) {
                return controller;
            }
        }
        return nullptr;
    }

    bool IsTaken(const std::shared_ptr<EchonetDeviceController>& controller) const
    {
        return takenControllers_.count(controller.get()) != 0 || IsTaken(NoOf(controller));
    }
    bool IsTaken(int no) const { return no != 0 && takenNos_.count(no) != 0; }

    void Take(Placement& placement, std::shared_ptr<EchonetDeviceController> controller,
              std::shared_ptr<XmlDataChannelAddress> address)
    {
        if (controller) {
            takenControllers_.insert(controller.get());
            takenNos_.insert(NoOf(controller));
        }
        if (address) {
            takenNos_.insert(address->GetNo());
        }
        placement.controller = std::move(controller);
        placement.address = std::move(address);
    }

    const EchonetChannelController::DeviceList& controllers_;
    const EchonetChannelController::AddressList* addresses_;
    const RegisteredSerials& serials_;
    std::set<const EchonetDeviceController*> takenControllers_;
    std::set<int> takenNos_;
};

// The devices of a run with an identification number, each once; those
// that nothing tells apart from one before them go to alike.
std::vector<Placement> DistinctDevices(const std::vector<DeviceInfoPtr>& found, std::vector<DeviceInfoPtr>* alike)
{
    std::vector<Placement> placements;
    for (const DeviceInfoPtr& device : found) {
        if (!device || device->identificationNumber.empty()) {
            continue;
        }
        const bool same = std::any_of(placements.begin(), placements.end(), [&](const Placement& placement) {
            return IsSameDevice(*placement.device, *device);
        });
        if (same) {
            alike->push_back(device);
        } else {
            placements.push_back(Placement{device, nullptr, nullptr});
        }
    }
    return placements;
}

// Gives the device its serial: the one its controller knows it by, else
// the one the settings registered it under (both stay when its production
// number changes, so that the plant settings, the cloud's commands and the
// device log go on naming it alike), else its production number, or its
// identification number without one. A serial that another device of its
// class and maker has (logged, found in this run or registered in the
// settings) gives way to the identification number; false when that is
// taken too.
bool NameDevice(const Placement& placement, const EchonetChannelController::DeviceList& controllers,
                const std::vector<DeviceInfoPtr>& named, const EchonetChannelController::AddressList* addresses,
                const RegisteredSerials& serials)
{
    EchonetLite::EchonetDeviceInfo& device = *placement.device;
    const auto known = placement.controller ? placement.controller->GetEchonetDeviceInfo() : nullptr;
    const auto registered =
        placement.address ? serials.find(placement.address->GetNo()) : serials.end();
    if (known && !known->serialNumber.empty()) {
        device.serialNumber = known->serialNumber;
    } else if (registered != serials.end() && !registered->second.empty()) {
        device.serialNumber = registered->second;
    } else {
        device.serialNumber = !device.productionNumber.empty() ? device.productionNumber : device.identificationNumber;
    }
    auto taken = [&]() {
        for (const auto& controller : controllers) {
            const auto other =
                controller && controller != placement.controller ? controller->GetEchonetDeviceInfo() : nullptr;
            if (other && IsSameSerial(*other, device)) {
                return true;
            }
        }
        static const EchonetChannelController::AddressList none;
        for (const auto& address : addresses != nullptr ? *addresses : none) {
            const auto serial = address ? serials.find(address->GetNo()) : serials.end();
            if (serial != serials.end() && address != placement.address && address->GetType() == device.deviceType &&
                address->GetManufacturer() == device.makerCode && serial->second == device.serialNumber) {
                return true;
            }
        }
        return std::any_of(named.begin(), named.end(),
                           [&](const DeviceInfoPtr& other) { return IsSameSerial(*other, device); });
    };
    if (!taken()) {
        return true;
    }
    device.serialNumber = device.identificationNumber;
    return !taken();
}

std::string IdentityText(const EchonetLite::EchonetDeviceInfo& device)
{
    return "Type[" + device.deviceType + "] ManufactureCode[" + device.makerCode + "] IdentificationNumber[" +
           device.identificationNumber + "] SerialNumber[" + device.productionNumber + "]";
}

std::string WhereText(const EchonetLite::EchonetDeviceInfo& device)
{
    return device.address + " " + Poco::format("%06X", static_cast<unsigned>(device.eoj));
}

void AddTextChild(XmlNode& parent, const std::string& name, const std::string& text)
{
    auto child = std::make_unique<XmlNode>(name);
    child->SetValue(text);
    parent.AddChild(std::move(child));
}

// The first child of the address node whose text the settings file cannot
// hold; none when all of them fit. The node's texts are what registration
// writes, the device-list entry included.
const XmlNode* UnwritableChild(const XmlNode& node)
{
    for (const auto& child : node.children) {
        if (child && !XmlDataReader::IsWritableText(child->value)) {
            return child.get();
        }
    }
    return nullptr;
}

} // namespace

void EchonetChannelController::OnTimer(Poco::Timer& /*timer*/)
{
    try {
        const bool complete = Discover();
        // However far the run got.
        ReportUnnamedUnwritableDevices();
        if (complete) {
            UpdatePlantDeviceInfo();
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Discovery failed [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Discovery failed [" + std::string(e.what()) + "]");
    }
}

bool EchonetChannelController::Discover()
{
    if (IsStopping()) {
        return false;
    }
    const EchonetLite::DeviceInfoList found = EchonetLite::DiscoverEchonetDevice();
    if (!found || IsStopping()) {
        return false;
    }
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const auto channelList = settings->GetChannelList();
    if (!channelList) {
        return false;
    }
    int32_t maxDeviceId = channelList->GetMaxDeviceId();
    const std::shared_ptr<XmlDataChannel> echonetChannel = EchonetChannelOf(*channelList);
    const AddressList* addresses = echonetChannel ? &echonetChannel->GetAddressList() : nullptr;
    // The numbers of channel 4, with those this run adds.
    std::set<int> usedNos;
    if (addresses != nullptr) {
        for (const auto& address : *addresses) {
            if (address) {
                usedNos.insert(address->GetNo());
            }
        }
    }

    std::vector<DeviceInfoPtr> alike;
    std::vector<Placement> placements = DistinctDevices(*found, &alike);
    RegisteredSerials serials;
    if (addresses != nullptr) {
        const auto model = settings->GetModel();
        for (const auto& address : *addresses) {
            if (address) {
                serials[address->GetNo()] = RegisteredSerial(*address, *model);
            }
        }
    }
    for (const DeviceInfoPtr& device : alike) {
        // Its replies could not be told from the first one's: taking it
        // would store one device's values under the other.
        ReportAlikeDevice(*device);
    }
    const DeviceList controllers = GetDeviceControllers();
    DevicePlacer(controllers, addresses, serials).Place(placements);
    // The devices named so far in this run, to keep their serials apart.
    std::vector<DeviceInfoPtr> named;
    for (Placement& placement : placements) {
        if (IsStopping()) {
            return false;
        }
        const DeviceInfoPtr& device = placement.device;
        LoggerLog::Debug(kTag, "Type[" + device->deviceType + "] Model[" + device->model + "] Version[" +
                                   device->version + "] ManufactureCode[" + device->makerCode +
                                   "] IdentificationNumber[" + device->identificationNumber + "]");
        if (!NameDevice(placement, controllers, named, addresses, serials)) {
            ReportAlikeDevice(*device);
            continue;
        }
        named.push_back(device);
        std::shared_ptr<XmlDataChannelAddress> address = placement.address;
        if (placement.controller) {
            RefreshDevice(device, placement.controller);
            continue;
        }
        if (!address || addresses == nullptr) {
            const std::string file = FindDeviceXmlFile(device->model, device->classGroup, device->classCode,
                                                       device->makerCode, device->version);
            if (file.empty()) {
                continue;
            }
            // The device replacing an entry takes that entry's number, so that
            // the entry, the address and the relocation report agree.
            int no = ReplacedAddressNo(device->deviceType, *settings->GetModel());
            if (no == 0) {
                no = FreeAddressNo(usedNos);
            }
            if (no == 0) {
                // A number above 31 would be stored but never parsed, and the
                // device added again at every run.
                LoggerLog::Warn(kTag, "No free address number on channel 4. IdentificationNumber[" +
                                          device->identificationNumber + "]");
                continue;
            }
            const XmlNodePtr node =
                CreateAddressNode(std::to_string(no), std::to_string(maxDeviceId + 1), file, device);
            if (const XmlNode* unwritable = UnwritableChild(*node)) {
                // Its texts will never fit the file: the settings stay as they
                // are and the other devices of this run are still handled.
                ReportUnwritableDevice(*device, *unwritable);
                continue;
            }
            if (IsStopping()) {
                return false;
            }
            const int32_t before = maxDeviceId;
            std::string replacedNo;
            if (!settings->AddAutoInputDevice(node, device->serialNumber, maxDeviceId, std::string(), replacedNo)) {
                return false;
            }
            if (maxDeviceId > before) {
                usedNos.insert(no);
            }
            if (!replacedNo.empty()) {
                // The device took the place of a replaced one, and its number.
                node->SetAttribute(kXmlAddressNo, replacedNo);
            }
            address = XmlDataChannelAddress::Parse(*node);
        }
        const auto record = EchonetLoggingInfoDevice::CreateFromXmlDataAddress(echonetChannel, address);
        if (!record || IsStopping()) {
            continue;
        }
        // Builds the definition, which may read unit scales from the device.
        RegisterController(std::make_shared<EchonetDeviceController>(record, device));
    }
    reportedAlike_.EndRound();
    return !IsStopping();
}

void EchonetChannelController::ReportAlikeDevice(const EchonetLite::EchonetDeviceInfo& device)
{
    if (!reportedAlike_.IsFirst(IdentityText(device))) {
        return;
    }
    LoggerLog::Warn(kTag, "Device passed over, another device has the same identification. " + IdentityText(device) +
                              " Address[" + WhereText(device) + "]");
}

void EchonetChannelController::ReportUnwritableDevice(const EchonetLite::EchonetDeviceInfo& device,
                                                      const XmlNode& unwritable)
{
    // Said once per device and text, not at every run; the memory of it is
    // bounded whatever a network keeps announcing.
    const std::string key = device.deviceType + "|" + device.identificationNumber + "|" + unwritable.name + "|" +
                            unwritable.value;
    if (!reportedUnwritable_.IsFirst(key)) {
        return;
    }
    LoggerLog::Warn(kTag, "Device not registered, its text cannot be written to the settings file. Type[" +
                              device.deviceType + "] IdentificationNumber[" + device.identificationNumber +
                              "] Field[" + unwritable.name + "] Text[" + unwritable.value + "]");
}

void EchonetChannelController::ReportUnnamedUnwritableDevices()
{
    const size_t unnamed = reportedUnwritable_.EndRound();
    if (unnamed == 0) {
        return;
    }
    LoggerLog::Warn(kTag, "Devices not registered, their texts cannot be written to the settings file, not named "
                          "one by one. Count[" + std::to_string(unnamed) + "]");
}

void EchonetChannelController::RefreshDevice(const DeviceInfoPtr& device,
                                             const std::shared_ptr<EchonetDeviceController>& controller)
{
    const DeviceInfoPtr known = controller->GetEchonetDeviceInfo();
    if (!known) {
        return;
    }
    const bool moved = known->address != device->address || known->eoj != device->eoj;
    const bool renamed =
        known->productionNumber != device->productionNumber || known->serialNumber != device->serialNumber;
    if (!moved && !renamed) {
        return;
    }
    // Reads go where the device is now and take the production number it
    // gives now; a device that took its old address is no longer asked for
    // its values.
    controller->UpdateEchonetDeviceInfo(device);
    if (renamed) {
        LoggerLog::Info(kTag, "[" + controller->GetPhysicalId() + "]Device production number changed. Old[" +
                                  known->productionNumber + "] New[" + device->productionNumber + "] SerialNumber[" +
                                  device->serialNumber + "] IdentificationNumber[" + device->identificationNumber +
                                  "]");
    }
    if (moved) {
        LoggerLog::Info(kTag, "[" + controller->GetPhysicalId() + "]Device address changed. Old[" + WhereText(*known) +
                                  "] New[" + WhereText(*device) + "]");
    }
}

void EchonetChannelController::RegisterController(const std::shared_ptr<EchonetDeviceController>& controller)
{
    if (summaryChannel_) {
        summaryChannel_->AddSummaryDevice(controller->GetSummaryDevice());
    }
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(controller->GetMeasurementDevice());
    std::lock_guard<std::mutex> lock(devicesMutex_);
    devices_.push_back(controller);
}

std::shared_ptr<XmlDataChannelAddress> EchonetChannelController::CheckRecordDevice(const DeviceInfoPtr& device,
                                                                                   const AddressList* addresses)
{
    if (!device || addresses == nullptr) {
        return nullptr;
    }
    if (device->identificationNumber.empty()) {
        LoggerLog::Debug(kTag, "CheckRecordDevice : identification_number is empty.");
        return nullptr;
    }
    for (const auto& address : *addresses) {
        if (address && address->GetIdentificationNumber() == device->identificationNumber &&
            address->GetType() == device->deviceType) {
            return address;
        }
    }
    return nullptr;
}

bool EchonetChannelController::CheckLoggingDevice(const DeviceInfoPtr& device, const DeviceList* controllers)
{
    if (!device || controllers == nullptr) {
        LoggerLog::Debug(kTag, "CheckLoggingDevice : echonet_device_info OR device_controller_list is empty");
        return false;
    }
    for (const auto& controller : *controllers) {
        const auto record = controller ? controller->GetLoggingInfoDevice() : nullptr;
        if (record && record->GetIdentificationNumber() == device->identificationNumber &&
            record->GetType() == device->deviceType) {
            return true;
        }
    }
    return false;
}

XmlNodePtr EchonetChannelController::CreateAddressNode(const std::string& no, const std::string& deviceId,
                                                       const std::string& fileName, const DeviceInfoPtr& device)
{
    auto node = std::make_shared<XmlNode>(kXmlAddress);
    node->SetAttribute(kXmlAddressNo, no);
    const EchonetLite::EchonetDeviceInfo empty;
    const EchonetLite::EchonetDeviceInfo& info = device ? *device : empty;
    const std::pair<const std::string*, std::string> children[] = {
        {&kXmlDeviceId, deviceId},
        {&kXmlDeviceName, info.serialNumber},
        {&kXmlEnableMeasurementTime, "1"},
        {&kXmlEnableErrorTime, "1"},
        {&kXmlModbusAddress, no},
        {&kXmlErrorWaitingTime, "300"},
        {&kXmlIpAddressHostAddress, std::string()},
        {&kXmlUnitId, std::string()},
        {&kXmlType, info.deviceType},
        {&kXmlSubtype, std::string()},
        {&kXmlManufacturer, info.makerCode},
        {&kXmlModel, info.model},
        {&kXmlModelVersion, info.version},
        {&kXmlDeviceSettingFile, fileName},
        {&kXmlDatabit, std::string()},
        {&kXmlStopbit, std::string()},
        {&kXmlParity, std::string()},
        {&kXmlComInterval, std::string()},
        {&kXmlComIntervalUnit, std::string()},
        {&kXmlIgnoreMeasurementList, std::string()},
        {&kXmlComEnabled, std::string()},
        {&kXmlIdentificationNumber, info.identificationNumber},
    };
    for (const auto& child : children) {
        AddTextChild(*node, *child.first, child.second);
    }
    return node;
}

std::string EchonetChannelController::FindDeviceXmlFile(const std::string& model, uint8_t classGroup,
                                                        uint8_t classCode, const std::string& makerCode,
                                                        const std::string& version)
{
    const std::string key = model + "_" + version;
    const int wantedMaker = StringUtil::ToInt(makerCode);
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    std::vector<std::string> entries;
    try {
        entries = FileUtil::ListDirectory(folder);
    } catch (const Poco::Exception& e) {
        LogLoadError(folder, e.displayText());
        return std::string();
    }
    for (const std::string& entry : entries) {
        if (!DeviceFileName::StaysInFolder(folder + "/" + entry)) {
            continue;
        }
        std::string error;
        const Poco::AutoPtr<Poco::XML::Document> document =
            XmlNode::ParseDocumentFile(folder + "/" + entry, &error, kNamespaces);
        if (document.isNull()) {
            // One stray entry (a README, a folder) must not hide the others.
            LogLoadError(entry, error);
            continue;
        }
        try {
            const Poco::XML::Node* info = document->getNodeByPath(kEchoDevInfoPath);
            if (info == nullptr) {
                continue;
            }
            const Identification identification(XmlNode(nullptr, info));
            if (identification.Complete() && identification.Fits(key, classGroup, classCode, wantedMaker)) {
                return WithoutExtension(entry);
            }
        } catch (const Poco::Exception& e) {
            LogLoadError(entry, e.displayText());
        } catch (const std::exception& e) {
            LogLoadError(entry, e.what());
        }
    }
    return std::string();
}

} // namespace tarn

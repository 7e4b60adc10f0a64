/*
 * Builds a fixed table of item codes per device class and joins it with the registry of logged
 * devices, so that a device's values come out in table order with the wording of the class. A
 * lookup goes from GetDeviceMeasurementValues through VisitDeviceMeasurementValues to a Snapshot,
 * which does the joining. mutex_ guards only the pointer to the registry; the map behind it is
 * replaced, not edited, so a snapshot already taken stays valid while devices are added.
 */
#include "acquisition/measurement_value_manager.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"

#include <utility>

namespace tarn {

MeasurementValueManager::ValueInfo::ValueInfo(std::string itemCode, std::string displayName)
    : itemCode_(std::move(itemCode)), displayName_(std::move(displayName))
{
}

MeasurementValueManager::ValueInfo::~ValueInfo() = default;

MeasurementValueManager* MeasurementValueManager::GetInstance()
{
    return SingletonHolder<MeasurementValueManager>::Get();
}

// The registry starts as an empty map, not a null pointer, since adds copy it and lookups search
// it unchecked. The 10 is a bucket count for the hash table, not a limit on classes.
MeasurementValueManager::MeasurementValueManager() : devices_(std::make_shared<DeviceMap>()), catalogue_(10)
{
    AddCatalogueRow(kDeviceClassPcs, "101100", "入力電圧");
    AddCatalogueRow(kDeviceClassPcs, "101101", "入力電流");
    AddCatalogueRow(kDeviceClassPcs, "101102", "入力電力");
    AddCatalogueRow(kDeviceClassPcs, "111200", "出力電圧");
    AddCatalogueRow(kDeviceClassPcs, "111201", "出力電流");
    AddCatalogueRow(kDeviceClassPcs, "111202", "出力電力");
    AddCatalogueRow(kDeviceClassPcs, "114202", "積算電力量");
    AddCatalogueRow(kDeviceClassIrradiationMeter, "401006", "日射");
    AddCatalogueRow(kDeviceClassIrradiationMeter, "431005", "温度");
    AddCatalogueRow(kEchoTypeUniversalMeter, "301202", "出力電力 (PV2)");
    AddCatalogueRow(kDeviceClassPmp, "301202", "入力電力");
    AddCatalogueRow(kDeviceClassPmp, "603202", "積算電力量");
    AddCatalogueRow(kEchoTypeHouseHoldSolarPowerGeneration, "111202", "出力電力 (PV1)");
    AddCatalogueRow(kEchoTypeHouseHoldSolarPowerGeneration, "113202", "積算電力量 (PV1)");
    AddCatalogueRow(kEchoTypeHouseHoldSolarPowerGeneration, "311202", "売買電力");
    AddCatalogueRow(kEchoTypeHouseHoldSolarPowerGeneration, "321202", "消費電力");
    AddCatalogueRow(kEchoTypeStorageBattery, "701102", "充放電電力");
    AddCatalogueRow(kEchoTypeStorageBattery, "721034", "残量");
}

MeasurementValueManager::~MeasurementValueManager() = default;

void MeasurementValueManager::AddCatalogueRow(const std::string& classKey, const std::string& itemCode,
                                              const std::string& displayName)
{
    auto& rows = catalogue_[classKey];
    // A class gets its list with its first row, so a class found in the table has a list to walk.
    if (!rows)
        rows = std::make_shared<ValueInfoList>();
    rows->push_back(std::make_shared<ValueInfo>(itemCode, displayName));
}

void MeasurementValueManager::AddMeasurementDevice(const std::shared_ptr<MeasurementDevice>& device)
{
    if (!device)
        return;
    // Held over copy and swap: two adds working from the same old map would each lack the other's
    // device, and the later swap would drop one.
    std::lock_guard<std::mutex> lock(mutex_);
    // A plant has a few dozen devices, registered as logging starts.
    auto devices = std::make_shared<DeviceMap>(*devices_);
    (*devices)[device->GetName()] = device;
    devices_ = std::move(devices);
}

MeasurementValueManager::Snapshot MeasurementValueManager::GetSnapshot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Snapshot(*this, devices_);
}

bool MeasurementValueManager::GetDeviceMeasurementValues(const std::string& name, const std::string& classKey,
                                                         MeasurementDevice::ValueList& list)
{
    return VisitDeviceMeasurementValues(
        name, classKey, [&list](const std::shared_ptr<MeasurementValue>& value, const std::string& displayName) {
            // The label is stored in the shared value itself, so a lookup of the same value under
            // another class overwrites it.
            value->SetDisplayName(displayName);
            list.push_back(value);
        });
}

bool MeasurementValueManager::VisitDeviceMeasurementValues(const std::string& name, const std::string& classKey,
                                                           const ValueVisitor& visit)
{
    // The temporary snapshot keeps the map alive until the last visit, and mutex_ is already
    // released, so the visitor may call the manager again.
    return GetSnapshot().VisitDeviceMeasurementValues(name, classKey, visit);
}

bool MeasurementValueManager::Snapshot::VisitDeviceMeasurementValues(const std::string& name,
                                                                     const std::string& classKey,
                                                                     const ValueVisitor& visit) const
{
    const auto device = devices_->find(name);
    if (device == devices_->end())
        return false;
    // Read without mutex_, which works only because no rows are added after the constructor.
    const auto rows = manager_.catalogue_.find(classKey);
    if (rows == manager_.catalogue_.end())
        return false;
    // One look at the device for all its items.
    const std::shared_ptr<const MeasurementDevice::ItemTable> items = device->second->GetItemTable();
    for (const auto& row : *rows->second) {
        const auto values = items->find(row->GetItemCode());
        if (values == items->end())
            continue;
        for (const auto& value : values->second)
            visit(value, row->GetDisplayName());
    }
    // True also when no item matched: it means that device and class were known, not that
    // something was visited.
    return true;
}

} // namespace tarn

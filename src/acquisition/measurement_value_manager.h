#pragma once

#include "acquisition/measurement_device.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;

// The measurement catalogue: a fixed table of the items the maintenance page
// lists per device class, with their display names, and the registry of the
// devices being logged, one per name (a later one replaces an earlier one).
// The registry is written while logging starts and read from server threads:
// an add replaces it whole under a lock, and a reader takes it as it is with
// one short lock (Snapshot); the table never changes after construction.
class MeasurementValueManager
{
public:
    // One row of the catalogue table.
    class ValueInfo
    {
    public:
        ValueInfo(std::string itemCode, std::string displayName);
        virtual ~ValueInfo();

        const std::string& GetItemCode() const { return itemCode_; }
        const std::string& GetDisplayName() const { return displayName_; }

    private:
        std::string itemCode_;
        std::string displayName_;
    };
    using ValueInfoList = std::vector<std::shared_ptr<ValueInfo>>;
    using DeviceMap = std::unordered_map<std::string, std::shared_ptr<MeasurementDevice>>;

    static MeasurementValueManager* GetInstance();
    virtual ~MeasurementValueManager();

    MeasurementValueManager(const MeasurementValueManager&) = delete;
    MeasurementValueManager& operator=(const MeasurementValueManager&) = delete;

    // Stores the device under its name, replacing one of the same name; an
    // empty pointer is ignored.
    void AddMeasurementDevice(const std::shared_ptr<MeasurementDevice>& device);

    // Appends the device's values of the catalogue items of the class, in
    // catalogue order, each labelled with the class's display name. False,
    // appending nothing, when no device of that name is registered or the
    // class is not in the catalogue.
    bool GetDeviceMeasurementValues(const std::string& name, const std::string& classKey,
                                    MeasurementDevice::ValueList& list);

    // Each value the call above would append, with the class's display name
    // of its item, in the same order; labels no value, so that readers of
    // the same values on other threads need not wait for each other. False,
    // visiting nothing, in the same cases.
    using ValueVisitor =
        std::function<void(const std::shared_ptr<MeasurementValue>& value, const std::string& displayName)>;
    bool VisitDeviceMeasurementValues(const std::string& name, const std::string& classKey,
                                      const ValueVisitor& visit);

    // The registry as it was when taken, for a reader of many devices at
    // once (the measurement page reads every device of the plant on every
    // request): the registry is looked at once for all of them. Lives no
    // longer than its manager.
    class Snapshot
    {
    public:
        // As the manager's call of the same name, on the devices taken.
        bool VisitDeviceMeasurementValues(const std::string& name, const std::string& classKey,
                                          const ValueVisitor& visit) const;

    private:
        friend class MeasurementValueManager;
        Snapshot(const MeasurementValueManager& manager, std::shared_ptr<const DeviceMap> devices)
            : manager_(manager), devices_(std::move(devices))
        {
        }

        const MeasurementValueManager& manager_;
        std::shared_ptr<const DeviceMap> devices_;
    };
    Snapshot GetSnapshot();

protected:
    // The system uses GetInstance; tests build their own registries.
    MeasurementValueManager();

private:
    friend class SingletonHolder<MeasurementValueManager>;

    void AddCatalogueRow(const std::string& classKey, const std::string& itemCode, const std::string& displayName);

    std::mutex mutex_;
    std::shared_ptr<const DeviceMap> devices_;
    std::unordered_map<std::string, std::shared_ptr<ValueInfoList>> catalogue_;
};

} // namespace tarn

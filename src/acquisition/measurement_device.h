#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acquisition/measurement_value.h"

namespace tarn {

// The measurement catalogue entry of one device: its name (the physical id)
// and its values, by branch number + item code and by item code. Values are
// added while the device is set up and read while it is logged, possibly on
// other threads. The two tables form one whole that an add replaces (under
// the lock) and that never changes once made: a reader takes it with one
// short lock and reads it without any, as the measurement page does for
// every device on every request from many server threads at once.
class MeasurementDevice
{
public:
    using ValueList = std::vector<std::shared_ptr<MeasurementValue>>;
    // The values by item code, each item's in the order they were added.
    using ItemTable = std::unordered_map<std::string, ValueList>;

    explicit MeasurementDevice(std::string name) : name_(std::move(name)), tables_(std::make_shared<Tables>()) {}
    virtual ~MeasurementDevice() = default;

    MeasurementDevice(const MeasurementDevice&) = delete;
    MeasurementDevice& operator=(const MeasurementDevice&) = delete;

    const std::string& GetName() const { return name_; }

    // Stores the value under branch number + item code (replacing) and
    // appends it to its item's list; an empty pointer is ignored.
    void AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value)
    {
        if (!value) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // A device holds a few dozen values, added once: copying the
        // tables for each costs nothing that matters.
        auto tables = std::make_shared<Tables>(*tables_);
        tables->byKey[value->GetBranchNumber() + value->GetItemCode()] = value;
        tables->byItem[value->GetItemCode()].push_back(value);
        tables_ = std::move(tables);
    }

    // The value of that branch and item, or empty.
    std::shared_ptr<MeasurementValue> GetMeasurementValue(const std::string& branchNumber,
                                                          const std::string& itemCode) const
    {
        const std::shared_ptr<const Tables> tables = GetTables();
        const auto found = tables->byKey.find(branchNumber + itemCode);
        return found == tables->byKey.end() ? nullptr : found->second;
    }

    // The item's values in the order they were added, or empty. The list is
    // a copy, so a value added meanwhile does not move under the reader.
    std::shared_ptr<ValueList> GetItemValues(const std::string& itemCode) const
    {
        const std::shared_ptr<const Tables> tables = GetTables();
        const auto found = tables->byItem.find(itemCode);
        return found == tables->byItem.end() ? nullptr : std::make_shared<ValueList>(found->second);
    }

    // The same, each value labelled with the display name first.
    std::shared_ptr<ValueList> GetItemValues(const std::string& itemCode, const std::string& displayName) const
    {
        std::shared_ptr<ValueList> values = GetItemValues(itemCode);
        if (values) {
            for (const auto& value : *values) {
                value->SetDisplayName(displayName);
            }
        }
        return values;
    }

    // The values of every item as they are now; values added later go to
    // another table, never into this one.
    std::shared_ptr<const ItemTable> GetItemTable() const
    {
        std::shared_ptr<const Tables> tables = GetTables();
        return std::shared_ptr<const ItemTable>(tables, &tables->byItem);
    }

private:
    struct Tables
    {
        std::unordered_map<std::string, std::shared_ptr<MeasurementValue>> byKey;
        ItemTable byItem;
    };

    std::shared_ptr<const Tables> GetTables() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tables_;
    }

    const std::string name_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Tables> tables_;
};

// A copy of the device's name.
inline std::string GetObjectName(const MeasurementDevice& device)
{
    return device.GetName();
}

} // namespace tarn

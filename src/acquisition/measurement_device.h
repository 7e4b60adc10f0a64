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
// other threads, so the two tables sit behind one lock.
class MeasurementDevice
{
public:
    using ValueList = std::vector<std::shared_ptr<MeasurementValue>>;

    explicit MeasurementDevice(std::string name) : name_(std::move(name)), byKey_(10), byItem_(10) {}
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
        byKey_[value->GetBranchNumber() + value->GetItemCode()] = value;
        auto& list = byItem_[value->GetItemCode()];
        if (!list) {
            list = std::make_shared<ValueList>();
        }
        list->push_back(value);
    }

    // The value of that branch and item, or empty.
    std::shared_ptr<MeasurementValue> GetMeasurementValue(const std::string& branchNumber,
                                                          const std::string& itemCode) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = byKey_.find(branchNumber + itemCode);
        return found == byKey_.end() ? nullptr : found->second;
    }

    // The item's values in the order they were added, or empty. The list is
    // a copy, so a value added meanwhile does not move under the reader.
    std::shared_ptr<ValueList> GetItemValues(const std::string& itemCode) const
    {
        auto values = std::make_shared<ValueList>();
        return CopyItemValues(itemCode, *values) ? values : nullptr;
    }

    // The same copied into values (emptied first), false where the item has
    // none. A page reads every item of every device: one list the caller
    // keeps from item to item spares an allocation for each.
    bool CopyItemValues(const std::string& itemCode, ValueList& values) const
    {
        values.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = byItem_.find(itemCode);
        if (found == byItem_.end())
            return false;
        values.assign(found->second->begin(), found->second->end());
        return true;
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

private:
    const std::string name_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<MeasurementValue>> byKey_;
    std::unordered_map<std::string, std::shared_ptr<ValueList>> byItem_;
};

// A copy of the device's name.
inline std::string GetObjectName(const MeasurementDevice& device)
{
    return device.GetName();
}

} // namespace tarn

#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acquisition/measurement_value.h"

namespace tarn {

// The measurement catalogue entry of one device: its name (the physical id)
// and its values, by branch number + item code and by item code.
class MeasurementDevice
{
public:
    using ValueList = std::vector<std::shared_ptr<MeasurementValue>>;

    explicit MeasurementDevice(std::string name) : name_(std::move(name)), byKey_(10), byItem_(10) {}
    virtual ~MeasurementDevice() = default;

    const std::string& GetName() const { return name_; }

    // Stores the value under branch number + item code (replacing) and
    // appends it to its item's list; an empty pointer is ignored.
    void AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value)
    {
        if (!value) {
            return;
        }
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
        const auto found = byKey_.find(branchNumber + itemCode);
        return found == byKey_.end() ? nullptr : found->second;
    }

    // The item's values in the order they were added, or empty.
    std::shared_ptr<ValueList> GetItemValues(const std::string& itemCode) const
    {
        const auto found = byItem_.find(itemCode);
        return found == byItem_.end() ? nullptr : found->second;
    }

private:
    std::string name_;
    std::unordered_map<std::string, std::shared_ptr<MeasurementValue>> byKey_;
    std::unordered_map<std::string, std::shared_ptr<ValueList>> byItem_;
};

// A copy of the device's name.
inline std::string GetObjectName(const MeasurementDevice& device)
{
    return device.GetName();
}

} // namespace tarn

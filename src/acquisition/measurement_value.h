#pragma once

#include <string>
#include <utility>

namespace tarn {

// One measured item of a device in the measurement catalogue: the device,
// the branch number ("00" is kept as "01", as the summaries number a lone
// value), the item code and its unit.
class MeasurementValue
{
public:
    MeasurementValue(std::string deviceKey, std::string branchNumber, std::string itemCode, std::string unit)
        : deviceKey_(std::move(deviceKey)),
          branchNumber_(branchNumber == "00" ? std::string("01") : std::move(branchNumber)),
          itemCode_(std::move(itemCode)),
          unit_(std::move(unit))
    {
    }
    virtual ~MeasurementValue() = default;

    const std::string& GetDeviceKey() const { return deviceKey_; }
    const std::string& GetBranchNumber() const { return branchNumber_; }
    const std::string& GetItemCode() const { return itemCode_; }
    const std::string& GetUnit() const { return unit_; }

private:
    std::string deviceKey_;
    std::string branchNumber_;
    std::string itemCode_;
    std::string unit_;
};

} // namespace tarn

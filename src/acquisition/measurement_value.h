#pragma once

#include "acquisition/latest_sample.h"
#include "common/time_stamp.h"

#include <mutex>
#include <string>
#include <utility>

namespace tarn {

// One measured item of a device in the measurement catalogue: the device,
// the branch number ("00" is kept as "01", as the summaries number a lone
// value), the item code and its unit, with the latest sample and the name
// the maintenance page shows it under.
//
// The summaries write the sample on the device workers while the page reads
// it and writes the name on server threads, so both sit behind one lock;
// the page reads a copy of the sample as plain numbers without it.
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

    MeasurementValue(const MeasurementValue&) = delete;
    MeasurementValue& operator=(const MeasurementValue&) = delete;

    const std::string& GetDeviceKey() const { return deviceKey_; }
    const std::string& GetBranchNumber() const { return branchNumber_; }
    const std::string& GetItemCode() const { return itemCode_; }
    const std::string& GetUnit() const { return unit_; }

    // Replaces the latest sample: its time and its value in real units.
    void SetValue(const TimeStampPtr& time, double value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        time_ = time;
        value_ = value;
        latest_.Store(time ? &time->GetTimestamp() : nullptr, value);
    }

    // The latest sample's time and value taken together, so that a reader
    // never pairs one sample's time with another's value. The time is empty
    // and the value 0.0 until the first sample.
    void GetSample(TimeStampPtr& time, double& value) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        time = time_;
        value = value_;
    }
    // The same sample's time and value without a lock, for readers of
    // every value at once; false while the time is empty.
    bool LoadSample(Poco::Timestamp& time, double& value) const { return latest_.Load(time, value); }
    TimeStampPtr GetTime() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return time_;
    }
    double GetValue() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }

    // Empty until the catalogue labels the value.
    std::string GetDisplayName() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return displayName_;
    }
    void SetDisplayName(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        displayName_ = name;
    }

private:
    const std::string deviceKey_;
    const std::string branchNumber_;
    const std::string itemCode_;
    const std::string unit_;

    mutable std::mutex mutex_;
    TimeStampPtr time_;
    double value_ = 0.0;
    LatestSample latest_;
    std::string displayName_;
};

} // namespace tarn

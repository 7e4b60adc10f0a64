/*
 * Collects values per item under the device's lock; a period end picks its items under that lock
 * and finishes them after releasing it, so storing rows does not block new values. Averages and
 * last values are detached first, while a counter stays shared and relies on its own lock.
 */
#include "acquisition/summary_device.h"

#include <utility>

namespace tarn {

namespace {

constexpr std::size_t kBucketHint = 10;

} // namespace

SummaryDevice::SummaryDevice(std::string deviceKey) : deviceKey_(std::move(deviceKey)), values_(kBucketHint) {}

SummaryDevice::~SummaryDevice() = default;

void SummaryDevice::AddSummaryData(const TimeStampPtr& time, const std::string& branchNumber,
                                   const std::string& itemCode, int scale, const std::string& unit,
                                   const std::shared_ptr<MeasurementDevice>& measurementDevice, int deviceId,
                                   double value, int registerBits)
{
    if (itemCode.empty())
        return;
    const std::string key = itemCode + branchNumber;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::shared_ptr<SummaryData>& data = values_[key];
    // Scale, unit and device id come from the value that creates the item; later calls do not
    // change them while it lives.
    if (!data) {
        std::shared_ptr<MeasurementValue> catalogueValue;
        if (measurementDevice)
            catalogueValue = measurementDevice->GetMeasurementValue(branchNumber, itemCode);
        data = std::make_shared<SummaryData>(deviceKey_, branchNumber, itemCode, scale, unit, catalogueValue,
                                             deviceId);
    }
    // Still under the lock: otherwise a snapshot could detach the item after the lookup, and the
    // value would be added while the item is being finished.
    data->Add(time, value, registerBits);
}

SummaryDevice::DataMap SummaryDevice::SnapshotData()
{
    DataMap snapshot(kBucketHint);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto entry = values_.begin(); entry != values_.end();) {
        snapshot.insert(*entry);
        // With one average and one counter, the snapshot gets both and the map keeps only the
        // counter.
        if (entry->second->IsResetEachPeriod())
            entry = values_.erase(entry);
        else
            ++entry;
    }
    return snapshot;
}

void SummaryDevice::DoSummary(const TimeStampPtr& time, const TimeStampList& missed, const TimeStampPtr& placedAt)
{
    const DataMap snapshot = SnapshotData();
    for (const auto& entry : snapshot)
        entry.second->Finish(time, missed, placedAt);
}

void SummaryDevice::HoldSummary(const TimeStampPtr& label, const TimeStampPtr& placedAt)
{
    DataMap counters(kBucketHint);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& entry : values_) {
            if (!entry.second->IsResetEachPeriod())
                counters.insert(entry);
        }
    }
    // The average and last-value items were not copied, so they go on collecting in the live map
    // until DoSummary.
    for (const auto& entry : counters)
        entry.second->Finish(label, TimeStampList(), placedAt, true);
}

} // namespace tarn

#pragma once

#include "acquisition/measurement_device.h"
#include "acquisition/summary_data.h"
#include "common/time_stamp.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarn {

// The entry of a device's measured values into the periodic summaries: one
// SummaryData per item code and branch. The device key (the physical id)
// becomes physicalId of every row the device's values produce.
//
// Values come from the device's worker thread while the summary thread
// closes periods: the live map sits behind a lock, and the items that start
// afresh every period leave it in the same locked step that copies them, so
// a value arriving during a summary always goes to the next period.
class SummaryDevice
{
public:
    using DataMap = std::unordered_map<std::string, std::shared_ptr<SummaryData>>;

    explicit SummaryDevice(std::string deviceKey);
    virtual ~SummaryDevice();

    SummaryDevice(const SummaryDevice&) = delete;
    SummaryDevice& operator=(const SummaryDevice&) = delete;

    const std::string& GetDeviceKey() const { return deviceKey_; }

    // Adds one raw value of an item (ignored when the item code is empty).
    // The item's SummaryData is created on its first value of a period (of
    // the device's life for counters), linked to the device's catalogue
    // value of that branch and item when there is one. registerBits is the
    // width of the unsigned register the value was read from, 0 when it was
    // none: a counter wraps at it.
    void AddSummaryData(const TimeStampPtr& time, const std::string& branchNumber, const std::string& itemCode,
                        int scale, const std::string& unit, const std::shared_ptr<MeasurementDevice>& measurementDevice,
                        int deviceId, double value, int registerBits = 0);
    // Closes the period of every item at the boundary; counters also queue
    // the missed boundaries before it.
    // placedAt, when given, is the wall time the period ends at (the tick's,
    // after a clock step), its label being time.
    void DoSummary(const TimeStampPtr& time, const TimeStampList& missed = TimeStampList(),
                   const TimeStampPtr& placedAt = TimeStampPtr());
    // A tick held while the wall clock is behind the last summary, at
    // placedAt: the counters close their period there under label (the
    // period after the last summary); the other items keep theirs open.
    void HoldSummary(const TimeStampPtr& label, const TimeStampPtr& placedAt);
    // A copy of the live map; the items that are reset each period leave it.
    DataMap SnapshotData();

private:
    const std::string deviceKey_;
    std::recursive_mutex mutex_;
    DataMap values_;
};

} // namespace tarn

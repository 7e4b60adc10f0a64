#pragma once

#include "acquisition/summary_device.h"
#include "common/time_stamp.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tarn {

// The summary devices of one channel controller, in order of registration.
// Devices are registered while the controller sets up, possibly while a
// summary of the channel runs: the sequence sits behind a lock and summaries
// walk a copy.
class SummaryChannel
{
public:
    explicit SummaryChannel(int channelNumber);
    virtual ~SummaryChannel();

    SummaryChannel(const SummaryChannel&) = delete;
    SummaryChannel& operator=(const SummaryChannel&) = delete;

    int GetChannelNumber() const { return channelNumber_; }

    // Appends the device; an empty pointer is ignored.
    void AddSummaryDevice(const std::shared_ptr<SummaryDevice>& device);
    // SummaryDevice::DoSummary of every device, in order.
    void DoSummary(const TimeStampPtr& time, const TimeStampList& missed = TimeStampList(),
                   const TimeStampPtr& placedAt = TimeStampPtr());
    // SummaryDevice::HoldSummary of every device, in order.
    void HoldSummary(const TimeStampPtr& label, const TimeStampPtr& placedAt);

private:
    std::vector<std::shared_ptr<SummaryDevice>> CopyDevices();

    const int channelNumber_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<SummaryDevice>> devices_;
};

} // namespace tarn

/*
 * Passes each period end of a channel to its devices one after another on the caller's thread,
 * with the list's lock already released, so registering a device need not wait for their rows to
 * be written.
 */
#include "acquisition/summary_channel.h"

namespace tarn {

SummaryChannel::SummaryChannel(int channelNumber) : channelNumber_(channelNumber) {}

SummaryChannel::~SummaryChannel() = default;

void SummaryChannel::AddSummaryDevice(const std::shared_ptr<SummaryDevice>& device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(device);
}

std::vector<std::shared_ptr<SummaryDevice>> SummaryChannel::CopyDevices()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

void SummaryChannel::DoSummary(const TimeStampPtr& time, const TimeStampList& missed, const TimeStampPtr& placedAt)
{
    // A device added after this copy is taken first takes part in the next call.
    for (const auto& device : CopyDevices())
        device->DoSummary(time, missed, placedAt);
}

void SummaryChannel::HoldSummary(const TimeStampPtr& label, const TimeStampPtr& placedAt)
{
    for (const auto& device : CopyDevices())
        device->HoldSummary(label, placedAt);
}

} // namespace tarn

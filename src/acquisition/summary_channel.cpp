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

void SummaryChannel::DoSummary(const TimeStampPtr& time, const TimeStampList& missed)
{
    std::vector<std::shared_ptr<SummaryDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        devices = devices_;
    }
    for (const auto& device : devices)
        device->DoSummary(time, missed);
}

} // namespace tarn

#pragma once

#include <Poco/Timestamp.h>

#include <atomic>
#include <cstdint>

namespace tarn {

// The latest sample of a measured value as plain numbers, for readers that
// must not wait: the measurement page reads every value of the plant on
// every request from many server threads, and a lock per value had them
// queue on each other. Written by one writer at a time (its owner keeps a
// lock for that); a read that overlaps a write is made again, so a reader
// never pairs one sample's time with another's value.
class LatestSample
{
public:
    // Under the owner's lock. Without a time the sample counts as none.
    void Store(const Poco::Timestamp* time, double value);
    // False, leaving both alone, while there is no sample.
    bool Load(Poco::Timestamp& time, double& value) const;

private:
    // Odd while a write is under way.
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<bool> stored_{false};
    std::atomic<Poco::Timestamp::TimeVal> time_{0};
    std::atomic<double> value_{0.0};
};

} // namespace tarn

#pragma once

#include <Poco/Mutex.h>

#include <atomic>
#include <cstdint>

namespace tarn {

// Counts, between two error-rate log lines, the accesses of one device that
// got a result, those that failed, the polling cycles begun and the good
// replies; its answered flag tells that the device answered in this cycle.
// The counters are changed on the device's channel threads and read on the
// summary timer thread, so every operation takes the mutex.
class CommunicationErrorRate
{
public:
    // The four counters at one moment.
    struct Counts
    {
        std::uint32_t total = 0;
        std::uint32_t errors = 0;
        std::uint32_t attempts = 0;
        std::uint32_t successes = 0;
    };

    CommunicationErrorRate();
    virtual ~CommunicationErrorRate() = default;

    CommunicationErrorRate(const CommunicationErrorRate&) = delete;
    CommunicationErrorRate& operator=(const CommunicationErrorRate&) = delete;

    // A new cycle: not answered yet; one attempt more.
    void BeginCycle();
    // A good reply: answered; one result and one success more.
    void CountSuccess();
    // A failed access: one result and one error more.
    void CountError();
    bool IsAnswered() const;
    // errors / total and max(attempts - successes, 0) / attempts; a null
    // pointer or a zero divisor leaves that output as it was.
    void GetRates(float* errorRate, float* systemErrorRate);
    // The four counters to 0; the answered flag stays.
    void Reset();
    // GetRates and Reset in one locked step, so no count made in between is
    // lost from both lines; returns the counts the rates came from.
    Counts GetRatesAndReset(float* errorRate, float* systemErrorRate);
    Counts GetCounts();

private:
    void ComputeRates(float* errorRate, float* systemErrorRate) const;

    Counts counts_;
    // Read without the mutex by the channel threads.
    std::atomic<bool> answered_{false};
    Poco::Mutex mutex_;
};

} // namespace tarn

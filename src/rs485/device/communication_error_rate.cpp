/*
 * Keeps the tallies behind two failure ratios for one device. A cycle start lowers the answered
 * flag and adds an attempt, and each outcome counted afterwards adds a result plus either a
 * success or an error. ComputeRates takes no lock itself: both of its callers already hold the
 * mutex, so the two ratios come from one consistent set of counters.
 */
#include "rs485/device/communication_error_rate.h"

#include <algorithm>

namespace tarn {

CommunicationErrorRate::CommunicationErrorRate()
{
    Reset();
}

void CommunicationErrorRate::BeginCycle()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    answered_ = false;
    ++counts_.attempts;
}

void CommunicationErrorRate::CountSuccess()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    answered_ = true;
    ++counts_.total;
    ++counts_.successes;
}

void CommunicationErrorRate::CountError()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    ++counts_.total;
    ++counts_.errors;
}

bool CommunicationErrorRate::IsAnswered() const
{
    return answered_;
}

void CommunicationErrorRate::GetRates(float* errorRate, float* systemErrorRate)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    ComputeRates(errorRate, systemErrorRate);
}

void CommunicationErrorRate::Reset()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    counts_ = Counts();
}

CommunicationErrorRate::Counts CommunicationErrorRate::GetRatesAndReset(float* errorRate, float* systemErrorRate)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    ComputeRates(errorRate, systemErrorRate);
    const Counts taken = counts_;
    counts_ = Counts();
    return taken;
}

CommunicationErrorRate::Counts CommunicationErrorRate::GetCounts()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return counts_;
}

// With 11 results, 3 of them errors, and 10 attempts with 8 successes, the outputs are 3/11 (about
// 0.27) and (10 - 8)/10 = 0.2.
void CommunicationErrorRate::ComputeRates(float* errorRate, float* systemErrorRate) const
{
    if (errorRate != nullptr && counts_.total != 0) {
        *errorRate = static_cast<float>(counts_.errors) / static_cast<float>(counts_.total);
    }
    if (systemErrorRate != nullptr && counts_.attempts != 0) {
        // More successes than attempts (a reset between a cycle's start and
        // its reply) must not give a negative rate.
        const std::int64_t difference =
            static_cast<std::int64_t>(counts_.attempts) - static_cast<std::int64_t>(counts_.successes);
        // Widening to signed 64 bits first matters: in 32-bit unsigned arithmetic 4 - 5 would wrap
        // to 4294967295, while here it is -1 and becomes 0.
        const std::int64_t missed = std::max<std::int64_t>(difference, 0);
        *systemErrorRate = static_cast<float>(missed) / static_cast<float>(counts_.attempts);
    }
}

} // namespace tarn

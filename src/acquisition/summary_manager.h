#pragma once

#include <atomic>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The periodic summaries: a timer aligned to the summary period closes each
// period of the registered channels. Started and stopped with logging.
class SummaryManager
{
public:
    static const std::string kTag; // "SummaryManager"

    static SummaryManager* GetInstance();
    virtual ~SummaryManager();

    SummaryManager(const SummaryManager&) = delete;
    SummaryManager& operator=(const SummaryManager&) = delete;

    // Stores the period in minutes and starts the summary timer when none
    // runs; a second call only changes the stored period.
    void StartSummary(int periodMinutes);
    // Stops the summary timer and runs the final summary.
    void StopSummary();

    // The period of the last StartSummary, 0 before the first.
    int GetPeriodMinutes() const;

private:
    friend class SingletonHolder<SummaryManager>;
    SummaryManager();

    std::atomic<int> periodMinutes_{0};
};

} // namespace tarn

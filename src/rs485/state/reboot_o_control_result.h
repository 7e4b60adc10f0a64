#pragma once

#include <atomic>
#include <string>

namespace tarn {

// The end of a Reboot channel: set once its PCS have left output control or
// its attempts ran out. The caller polls it within a wait budget.
class RebootOControlResult
{
public:
    static const std::string kTag; // "RebootOControlResult"
    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kPollMs = 100;

    virtual ~RebootOControlResult() = default;

    void SetDone() { done_ = true; }
    bool IsDone() const { return done_; }
    void SetTimeout(int ms) { budgetMs_ = ms; }
    int GetTimeout() const { return budgetMs_; }
    // Returns once done, or after the budget (logged, then reported done).
    // The number of 100 ms sleeps it took.
    int GetOControlResultResult();

private:
    std::atomic<bool> done_{false};
    std::atomic<int> budgetMs_{kDefaultTimeoutMs};
};

} // namespace tarn

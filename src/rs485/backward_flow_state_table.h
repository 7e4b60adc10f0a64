#pragma once

#include <array>
#include <atomic>

namespace tarn {

// The backward-flow states and what each allows: 0 normal, 1 OVGR, 2 RPR,
// 3 UPR (the relay whose trip the state follows). Only the current state
// changes; it is an atomic so that the channel workers and the
// self-consumption control read it without a lock.
class BackwardFlowStateTable
{
public:
    static constexpr int kStateNormal = 0;
    static constexpr int kStateOvgr = 1;
    static constexpr int kStateRpr = 2;
    static constexpr int kStateUpr = 3;
    static constexpr int kStateCount = 4;
    // The priority of a number that is no state: below every state's.
    static constexpr int kNoPriority = 1000;

    BackwardFlowStateTable() = default;
    virtual ~BackwardFlowStateTable() = default;

    BackwardFlowStateTable(const BackwardFlowStateTable&) = delete;
    BackwardFlowStateTable& operator=(const BackwardFlowStateTable&) = delete;

    static bool IsState(int state) { return state >= kStateNormal && state < kStateCount; }

    // The smaller number wins: OVGR 10, RPR 20, UPR 30, normal 100.
    int GetPriority(int state) const;
    int GetCurrentPriority() const;
    // In this state a PCS with a "Restart" operation gets its stop or
    // recovery command; otherwise it waits for recovery.
    bool IsPcsCommandState() const;
    // Self-consumption output control may act (state 0 only).
    bool IsOutputControlAllowed() const;

    int GetCurrentState() const { return currentState_.load(); }
    void SetCurrentState(int state) { currentState_.store(state); }

private:
    static constexpr std::array<bool, kStateCount> kPcsCommandFlags = {true, false, false, true};
    static constexpr std::array<bool, kStateCount> kOutputControlFlags = {true, false, false, false};
    static constexpr std::array<int, kStateCount> kPriorities = {100, 10, 20, 30};

    std::atomic<int> currentState_{kStateNormal};
};

} // namespace tarn

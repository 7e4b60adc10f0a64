#pragma once

#include "rs485/backward_flow_state_table.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The process-wide backward-flow (relay-trip) state. A trip seen on a relay
// input is recorded in the relay-trip history and sent to the cloud, and
// becomes the state when its priority is not below the current one; the
// self-consumption control and the channel controllers are then told. A
// recovery closes every open trip. Created on first use, it restores the
// state from the trips that were never closed.
//
// Detections (contact detection thread) and recoveries (a channel worker)
// run one at a time under one lock; the state itself is read without it.
class TarnwickLoggerStateManager
{
public:
    static const std::string kTag; // "TarnwickLoggerStateManager"

    // Tells the channel controllers that the state changed; false when none
    // runs. The logging manager, which lies above this library, installs it.
    using BackwardFlowChangeListener = std::function<bool()>;

    static TarnwickLoggerStateManager* GetInstance();
    virtual ~TarnwickLoggerStateManager();

    TarnwickLoggerStateManager(const TarnwickLoggerStateManager&) = delete;
    TarnwickLoggerStateManager& operator=(const TarnwickLoggerStateManager&) = delete;

    // Null uninstalls.
    static void SetBackwardFlowChangeListener(BackwardFlowChangeListener listener);
    // Lets the self-consumption control, below this library, read the state
    // (the first read creates the manager). Called at start.
    static void InstallBackwardFlowStateProvider();

    int GetBackwardFlowState() const;
    const BackwardFlowStateTable& GetBackwardFlowStateTable() const { return table_; }

    // A trip of that kind (1 OVGR, 2 RPR, 3 UPR) was seen; 0 does nothing.
    void DetectBackwardFlow(int state);
    // The trip is over: back to 0, every open trip closed. Nothing in state 0.
    void RecoverInputContact();
    void ChangeBackwardFlowState(int state);
    // The state of the highest-priority open trip, 0 without one.
    void RestoreFromBackwardFlowHistory();

private:
    friend class SingletonHolder<TarnwickLoggerStateManager>;
    TarnwickLoggerStateManager();

    void ChangeBackwardFlowStateLocked(int state);
    void NotifyBackwardFlowChange();
    // The error date of a new trip row.
    std::int64_t NextErrorDate();

    std::mutex mutex_;
    BackwardFlowStateTable table_;
    // The history keys trips by second: a trip in the second of the one
    // before is dated a second later, so that it is recorded too.
    std::int64_t lastErrorDate_ = 0;
};

} // namespace tarn

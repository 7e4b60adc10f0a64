#pragma once

namespace tarn {

// A channel controller driven by a ChannelWorker: one polling cycle per call
// of RunCycle, at most one cycle per GetCycleInterval milliseconds.
class ChannelWorkerInterface
{
public:
    ChannelWorkerInterface() = default;
    virtual ~ChannelWorkerInterface() = default;

    virtual void RunCycle() {}
    // Whether another cycle follows this one.
    virtual bool IsContinue() { return false; }
    // Called once on the controller thread after the last cycle.
    virtual void OnWorkerEnd() {}
    virtual int GetCycleInterval() { return 0; }
};

} // namespace tarn

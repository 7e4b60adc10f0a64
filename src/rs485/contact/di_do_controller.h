#pragma once

#include "rs485/contact/input_contact_result.h"

#include <Poco/RunnableAdapter.h>
#include <Poco/Thread.h>
#include <Poco/Timer.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tarn {

class InputContactController;

// The contact inputs: starts the box's contact library, polls it every
// 100 ms for input events and hands the new input state to its
// InputContactController; runs the relay-trip detections on a thread of its
// own, one after the other, in the order the relays dropped.
//
// Threads: the library's thread runs the callback (it only sets the changed
// word); the timer thread runs the ticks, the input processing and the error
// reports; the detection thread runs the detections. Start, Stop and the
// destructor come from the logging manager's thread.
class DiDoController
{
public:
    static const std::string kTag; // "DiDoController"
    // The inputs and outputs the library is started on.
    static constexpr unsigned int kLibraryMask = 0xF000F;
    static constexpr long kTimerDelayMs = 100;
    static constexpr long kTimerPeriodMs = 100;

    // Registers the callback and starts the library; a library that does not
    // start now is started again on every tick.
    DiDoController();
    // Stops, then waits for the detections still queued.
    virtual ~DiDoController();

    DiDoController(const DiDoController&) = delete;
    DiDoController& operator=(const DiDoController&) = delete;

    // Arms the 100 ms timer; nothing when it exists.
    void Start();
    // Stops the timer (after a running tick ends), then releases the library.
    void Stop();
    // The timer's callback: one tick.
    void OnTimer(Poco::Timer& timer);
    // Reads the pending events when the callback announced some; false when
    // the library is not started or there is no contact controller.
    bool CheckCurrentDIStatus();

    // Queues a relay-trip detection of the kind when the state is 0 (the
    // relay input dropped), starting the detection thread unless it runs.
    void StartBackwardFlowThread(int state, int kind);
    // The detection thread: runs the queued detections in order.
    void RunBackwardFlowCheck();
    // Waits for an ended detection thread and releases it.
    void DeleteBackwardFlowThread();

    void SendInputContactChange(const std::shared_ptr<InputContactResultList>& list);

    // The library's callback.
    static void OnContactChanged(int changed);

    // The result of the last ctif_start; 0 means started.
    int GetLibraryState() const { return libraryState_.load(); }
    InputContactController* GetContactController() const { return contactController_.get(); }

private:
    // ctif_start, registering the callback first when it was removed.
    void StartLibrary();
    void ReleaseLibrary();
    bool InTick() const;

    // Set by the callback, read and cleared by the ticks.
    static std::atomic<std::int32_t> changedWord_;

    std::unique_ptr<InputContactController> contactController_;
    std::atomic<int> libraryState_{-1};
    // Only on the thread that (re)starts the library, then the ticks.
    bool callbackSet_ = false;
    int lastSizeError_ = 0;

    std::mutex timerMutex_;
    std::unique_ptr<Poco::Timer> timer_;
    // A timer stopped from within its own tick, destroyed later elsewhere.
    std::unique_ptr<Poco::Timer> retiredTimer_;
    std::atomic<std::thread::id> tickThread_{};

    // The detections: kinds waiting, whether the thread works through them.
    std::mutex detectionMutex_;
    std::deque<int> pendingKinds_;
    bool detecting_ = false;
    std::unique_ptr<Poco::Thread> detectionThread_;
    Poco::RunnableAdapter<DiDoController> detectionRunnable_;
};

} // namespace tarn

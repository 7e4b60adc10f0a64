/*
 * Polls the contact library from a Poco timer and folds its events into an input mask, which
 * InputContactController compares with the previous one; that class calls back here to report
 * changes and to queue relay-trip detections. The library's callback only sets changedWord_, and
 * the next tick clears it and reads the events. libraryState_ and callbackSet_ tell a tick whether
 * the library must be started again. Detections normally run on a second thread, so a slow one
 * does not hold up the polling.
 */
#include "rs485/contact/di_do_controller.h"

#include "acquisition/error_manager.h"
#include "log/logger_log.h"
#include "rs485/contact/input_contact_controller.h"
#include "rs485/tarnwick_logger_state_manager.h"

#include <ctif.h>

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include <exception>

namespace tarn {

namespace {

std::string Bracketed(int value)
{
    return "[" + std::to_string(value) + "]";
}

// Marks the running thread as the timer's while a tick runs.
class TickScope
{
public:
    explicit TickScope(std::atomic<std::thread::id>& tickThread) : tickThread_(tickThread)
    {
        tickThread_.store(std::this_thread::get_id());
    }
    // Runs even when an exception leaves the tick. An empty id equals no running thread's, so
    // InTick is false between ticks.
    ~TickScope() { tickThread_.store(std::thread::id()); }

    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;

private:
    std::atomic<std::thread::id>& tickThread_;
};

} // namespace

const std::string DiDoController::kTag = "DiDoController";

// Static because the library's callback is a plain function without an object.
std::atomic<std::int32_t> DiDoController::changedWord_{0};

DiDoController::DiDoController() : detectionRunnable_(*this, &DiDoController::RunBackwardFlowCheck)
{
    // Cleared before the callback is registered, so that a change announced right afterwards is
    // kept.
    changedWord_.store(0);
    const int registered = ctif_set_callback(&DiDoController::OnContactChanged);
    callbackSet_ = registered == 0;
    if (!callbackSet_)
        LoggerLog::Error(kTag, "DiDoController ctif_set_callback failed" + Bracketed(registered));
    const int state = ctif_start(kLibraryMask);
    libraryState_.store(state);
    // Created whatever the start gave, so that a library that starts on a
    // later tick is read.
    contactController_ = std::make_unique<InputContactController>();
    if (state != 0)
        LoggerLog::Fatal(kTag, "DiDoController ctif_start failed" + Bracketed(state));
}

DiDoController::~DiDoController()
{
    // The timer goes first, so that its ticks no longer queue detections while the detection
    // thread is joined. The contact controller goes last because ticks use it.
    Stop();
    DeleteBackwardFlowThread();
    std::unique_ptr<Poco::Timer> retired;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        // Moved out so that the timer is destroyed without timerMutex_: its destructor waits for a
        // running callback, and a Stop inside that callback needs the mutex.
        retired = std::move(retiredTimer_);
    }
    retired.reset();
    contactController_.reset();
}

void DiDoController::OnContactChanged(int changed)
{
    changedWord_.store(changed);
}

void DiDoController::Start()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (timer_)
        return;
    timer_ = std::make_unique<Poco::Timer>(kTimerDelayMs, kTimerPeriodMs);
    try {
        timer_->start(Poco::TimerCallback<DiDoController>(*this, &DiDoController::OnTimer));
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Start timer failed. [" + e.displayText() + "]");
        // Left empty after a failure, so that a later Start tries again.
        timer_.reset();
    }
}

void DiDoController::Stop()
{
    std::unique_ptr<Poco::Timer> timer;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        // Taken out under the lock but stopped outside it, since stop() waits for a running tick
        // that may itself want the mutex.
        timer = std::move(timer_);
    }
    if (timer) {
        if (InTick()) {
            // A timer must not wait for its own callback.
            timer->restart(0);
            std::lock_guard<std::mutex> lock(timerMutex_);
            // Kept alive because its callback is still running on this thread; restart(0) only
            // ends the timer once that callback returns.
            retiredTimer_ = std::move(timer);
        } else {
            timer->stop();
        }
    }
    ReleaseLibrary();
}

bool DiDoController::InTick() const
{
    return tickThread_.load() == std::this_thread::get_id();
}

void DiDoController::OnTimer(Poco::Timer& timer)
{
    TickScope tick(tickThread_);
    // A failed start leaves the timer running, so the next tick tries again. A false from
    // CheckCurrentDIStatus instead releases the library and ends the timer.
    if (libraryState_.load() != 0 || !callbackSet_)
        StartLibrary();
    if (libraryState_.load() == 0 && !CheckCurrentDIStatus()) {
        ReleaseLibrary();
        timer.restart(0);
    }
}

void DiDoController::StartLibrary()
{
    // Callback and library are retried separately, the callback first so that changes are
    // announced from the start on.
    if (!callbackSet_) {
        const int registered = ctif_set_callback(&DiDoController::OnContactChanged);
        callbackSet_ = registered == 0;
        // Events may have queued while no callback announced them.
        if (callbackSet_)
            changedWord_.store(1);
    }
    if (libraryState_.load() != 0) {
        const int state = ctif_start(kLibraryMask);
        libraryState_.store(state);
        if (state == 0)
            LoggerLog::Info(kTag, "OnTimer ctif_start succeeded.");
    }
}

// Both states are reset even when the library reports an error, so a later StartLibrary registers
// and starts anew.
void DiDoController::ReleaseLibrary()
{
    const int removed = ctif_remove_callback();
    if (removed != 0)
        LoggerLog::Error(kTag, "ctif_remove_callback failed" + Bracketed(removed));
    callbackSet_ = false;
    const int stopped = ctif_stop();
    if (stopped != 0)
        LoggerLog::Error(kTag, "ctif_stop failed" + Bracketed(stopped));
    libraryState_.store(-1);
}

bool DiDoController::CheckCurrentDIStatus()
{
    if (libraryState_.load() != 0) {
        LoggerLog::Fatal(kTag, "CheckCurrentDIStatus ctif_state not start.");
        return false;
    }
    if (!contactController_) {
        LoggerLog::Fatal(kTag, "CheckCurrentDIStatus ci_controller null");
        return false;
    }
    // Taken and cleared in one step before the events are read, so a callback that arrives
    // meanwhile marks the word again for the next tick. Only zero or nonzero matters.
    const std::int32_t changed = changedWord_.exchange(0);
    if (changed == 0)
        return true;
    const int count = ctif_contact_size();
    if (count < 0) {
        // Read the events on the next tick; one line per run of failures.
        if (count != lastSizeError_)
            LoggerLog::Error(kTag, "CheckCurrentDIStatus ctif_contact_size failed" + Bracketed(count));
        lastSizeError_ = count;
        changedWord_.store(changed);
        return true;
    }
    lastSizeError_ = 0;
    std::uint32_t mask = contactController_->GetContactMask();
    for (int i = 0; i < count; ++i) {
        const unsigned int event = ctif_get_contact();
        LoggerLog::Info(kTag, Poco::format("############## INPUT CHENGED ############## [0x%08x] [%d] [%d]", event,
                                           count, i));
        // The low 16 bits of an event switch inputs on, the high 16 bits switch them off, and off
        // wins when both name an input. With mask 0x0005, event 0x00040002 gives 0x0007 and then
        // 0x0003. An input that goes on and off again within one tick therefore shows no change.
        mask = (mask | (event & 0xFFFFu)) & ~(event >> 16);
    }
    if (count > 0) {
        contactController_->UpdateContactStatus(mask, this);
        contactController_->SetContactMask(mask);
    }
    return true;
}

void DiDoController::StartBackwardFlowThread(int state, int kind)
{
    if (state != 0)
        return;
    std::unique_lock<std::mutex> lock(detectionMutex_);
    // Queued under the same lock with which RunBackwardFlowCheck finds the queue empty and clears
    // detecting_, so a kind cannot fall between the two.
    pendingKinds_.push_back(kind);
    if (detecting_)
        return; // the running thread takes it after its current detection
    // Joining with the mutex held cannot deadlock, because the thread takes the lock no more after
    // clearing detecting_.
    if (detectionThread_) {
        // It has ended: it cleared detecting_ as its last step.
        detectionThread_->join();
        detectionThread_.reset();
    }
    detecting_ = true;
    try {
        detectionThread_ = std::make_unique<Poco::Thread>("BackwardFlowCheck");
        detectionThread_->start(detectionRunnable_);
        return;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "StartBackwardFlowThread failed. [" + e.displayText() + "]");
    }
    detectionThread_.reset();
    // RunBackwardFlowCheck takes this mutex itself. detecting_ stays true, so trips queued
    // meanwhile are handled by this same run.
    lock.unlock();
    // No thread: detect on this one rather than lose the trip.
    RunBackwardFlowCheck();
}

void DiDoController::RunBackwardFlowCheck()
{
    for (;;) {
        int kind = 0;
        {
            std::lock_guard<std::mutex> lock(detectionMutex_);
            if (pendingKinds_.empty()) {
                detecting_ = false;
                return;
            }
            kind = pendingKinds_.front();
            pendingKinds_.pop_front();
        }
        // Runs without the lock, so that new trips can be queued during a detection. A standard
        // exception is logged and the loop goes on with the next kind.
        try {
            TarnwickLoggerStateManager::GetInstance()->DetectBackwardFlow(kind);
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, "RunBackwardFlowCheck failed. [" + std::string(e.what()) + "]");
        }
    }
}

void DiDoController::DeleteBackwardFlowThread()
{
    std::unique_ptr<Poco::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(detectionMutex_);
        // Joined outside the mutex, which the thread needs to fetch its remaining kinds; the join
        // ends only when the queue is empty.
        thread = std::move(detectionThread_);
    }
    if (thread)
        thread->join();
}

void DiDoController::SendInputContactChange(const std::shared_ptr<InputContactResultList>& list)
{
    // The error manager takes the results as the contact changes they are.
    auto changes = list ? std::make_shared<ContactChangeList>(list->begin(), list->end()) : nullptr;
    ErrorManager::GetInstance()->InputContactChange(changes);
}

} // namespace tarn

/*
 * Runs the contact controller against the ctif library and its test controls. A test queues events
 * or switches inputs, waits until the library is idle, and then either runs a check or tick itself
 * or, after Start, lets the timer do so. The results are read from the contact mask, the log, the
 * library's call log and the stored trips. Detections of relay drops run beside the checks, so the
 * tests end the controller before they read the trips.
 */
#include "rs485/contact/di_do_controller.h"

#include "rs485/contact/input_contact_controller.h"
#include "rs485/contact_test_support.h"

#include <ctif.h>
#include <ctif_test.h>

#include <Poco/Timer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using test::ContactTest;
using test::CountingListener;
using test::LogCapture;
using test::OpenTripTypes;

// Upper bound in milliseconds for the library to go idle. Tests that run the check by hand wait
// for this first, because the check reads nothing until an event has been announced.
constexpr int kIdleMs = 10000;

using DiDoControllerTest = ContactTest;

TarnwickLoggerStateManager* StateManager()
{
    return TarnwickLoggerStateManager::GetInstance();
}

// Gives the calls in the order they were made, without their arguments. The buffer has room for
// the whole log and is then cut to the number of records returned.
std::vector<ctif_call> Calls()
{
    std::vector<ctif_call_record> log(CTIF_CALL_LOG_SIZE);
    log.resize(static_cast<size_t>(ctif_test_call_log(log.data(), CTIF_CALL_LOG_SIZE)));
    std::vector<ctif_call> calls;
    for (const auto& record : log)
        calls.push_back(record.call);
    return calls;
}

// Waits (bounded) until the ticks have read `count` events in all.
bool WaitForReads(int count)
{
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until;) {
        // The count is a running total, not the reads since the last wait, so callers pass a
        // rising number: 1, 2, then 3 across a restart. Clearing the call log starts it from zero.
        if (ctif_test_call_count(CTIF_CALL_GET_CONTACT) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(DiDoControllerTest, ConstructionRegistersTheCallbackAndStartsTheLibrary)
{
    DiDoController controller;
    EXPECT_EQ(0, controller.GetLibraryState());
    EXPECT_NE(nullptr, controller.GetContactController());
    EXPECT_EQ(1, ctif_test_is_started());
    EXPECT_EQ(1, ctif_test_has_callback());
    // The callback has to be in place before the start, because inputs that are already on are
    // reported as the first event.
    EXPECT_EQ((std::vector<ctif_call>{CTIF_CALL_SET_CALLBACK, CTIF_CALL_START}), Calls());
    std::vector<ctif_call_record> log(2);
    ASSERT_EQ(2, ctif_test_call_log(log.data(), 2));
    // The second record is the start call; its first argument has the low four bits set in both
    // halves of the word.
    EXPECT_EQ(0xF000F, log[1].argument1);
}

TEST_F(DiDoControllerTest, EventsFoldIntoTheStoredMask)
{
    struct Case
    {
        std::uint32_t stored;
        std::vector<unsigned int> events;
        std::uint32_t mask;
    };
    // The low half of an event turns bits on, then the high half turns bits off. In the last row
    // 0x10 gains 0x20 and 0x40 to become 0x70, and 0x00200000 takes 0x20 away, leaving 0x50.
    const std::vector<Case> cases = {
        {0x0004, {0x00040001}, 0x0001},
        {0x0000, {0x00000001}, 0x0001},
        {0x0000, {0x00000003, 0x00010000}, 0x0002},
        {0xFFFF, {0xFFFF0000}, 0x0000},
        {0x0001, {0x00010001}, 0x0000}, // on and off in one event: off wins
        {0x0010, {0x00000020, 0x00000040, 0x00200000}, 0x0050},
    };
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(0, 0, 0));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // The reset comes before the constructor, which registers the callback and starts the
        // library. The controller of the previous row is already gone by then.
        ctif_test_reset();
        DiDoController controller;
        // Start is not called, so no tick can read the events before the check below does.
        controller.GetContactController()->SetContactMask(c.stored);
        for (unsigned int event : c.events)
            ASSERT_EQ(0, ctif_test_queue_event(event));
        ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
        LogCapture log;
        EXPECT_TRUE(controller.CheckCurrentDIStatus());
        EXPECT_EQ(c.mask, controller.GetContactController()->GetContactMask());
        char line[96];
        // The line carries the first event and the number of events, so the third row logs
        // 0x00000003 and 2.
        std::snprintf(line, sizeof(line), "############## INPUT CHENGED ############## [0x%08x] [%d] [0]", c.events[0],
                      static_cast<int>(c.events.size()));
        EXPECT_TRUE(log.Contains(line)) << log.Text();
        // One check has to drain the whole queue, not just the first event.
        EXPECT_EQ(0, ctif_contact_size());
    }
}

TEST_F(DiDoControllerTest, NothingIsReadWithoutAnAnnouncementOrWithoutEvents)
{
    DiDoController controller;
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_TRUE(controller.CheckCurrentDIStatus());
    EXPECT_EQ(0, ctif_test_call_count(CTIF_CALL_CONTACT_SIZE)) << "no callback, no read";

    // A callback whose events are gone by the time the tick reads: nothing
    // is passed on and the check still succeeds.
    ASSERT_EQ(0, ctif_test_switch_input(1, 1));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    // The arguments are the call, the forced result and how many calls get it. The event of input
    // 1 is really queued, but the one size query answers 0.
    ctif_test_force_result(CTIF_CALL_CONTACT_SIZE, 0, 1);
    LogCapture log;
    EXPECT_TRUE(controller.CheckCurrentDIStatus());
    EXPECT_FALSE(log.Contains("INPUT CHENGED")) << log.Text();
    EXPECT_FALSE(log.Contains("InputContactChange")) << log.Text();
    EXPECT_EQ(0u, controller.GetContactController()->GetContactMask());
    EXPECT_EQ(0, ctif_test_call_count(CTIF_CALL_GET_CONTACT));
}

// A failing event count used to lose the announcement: the events are now
// read on the next tick.
TEST_F(DiDoControllerTest, AFailingEventCountIsLoggedAndReadAgainNextTick)
{
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(0, 0, 0));
    DiDoController controller;
    ASSERT_EQ(0, ctif_test_switch_input(3, 1));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    // Two forced failures cover the two checks below; the third check gets the real count.
    ctif_test_force_result(CTIF_CALL_CONTACT_SIZE, -3, 2);
    {
        LogCapture log;
        EXPECT_TRUE(controller.CheckCurrentDIStatus());
        EXPECT_TRUE(controller.CheckCurrentDIStatus());
        EXPECT_TRUE(log.Contains("CheckCurrentDIStatus ctif_contact_size failed[-3]")) << log.Text();
        // The first and last match are at the same place only if the text occurs once.
        EXPECT_EQ(log.Text().find("ctif_contact_size failed"), log.Text().rfind("ctif_contact_size failed"))
            << "one line for a run of failures: " << log.Text();
    }
    EXPECT_EQ(0u, controller.GetContactController()->GetContactMask());
    LogCapture log;
    // No input was switched since the failures, so this read happens only if the announcement was
    // kept. Input 3 is bit 0x4.
    EXPECT_TRUE(controller.CheckCurrentDIStatus());
    EXPECT_EQ(0x4u, controller.GetContactController()->GetContactMask());
    EXPECT_TRUE(log.Contains("output contact changed [3-ON].")) << log.Text();
}

TEST_F(DiDoControllerTest, OtherFailingCallsAreLoggedAndNothingStops)
{
    // Forced before construction, since the constructor already makes the first of these calls.
    // The capture sits outside the inner block so that it also sees what the destructor logs.
    ctif_test_force_result(CTIF_CALL_SET_CALLBACK, -4, 1);
    ctif_test_force_result(CTIF_CALL_REMOVE_CALLBACK, -5, 1);
    ctif_test_force_result(CTIF_CALL_STOP, -6, 1);
    LogCapture log;
    {
        DiDoController controller;
        // The library state follows the result of the start alone; a failed callback registration
        // leaves it at 0.
        EXPECT_EQ(0, controller.GetLibraryState());
        EXPECT_EQ(0, ctif_test_has_callback());
        // The next tick registers the callback and reads what queued meanwhile.
        ASSERT_EQ(0, ctif_test_switch_input(1, 1));
        ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
        // OnTimer needs a timer argument; this one is never started, and the tick runs on the
        // test's own thread.
        Poco::Timer timer;
        controller.OnTimer(timer);
        EXPECT_EQ(1, ctif_test_has_callback());
        EXPECT_EQ(0x1u, controller.GetContactController()->GetContactMask());
    }
    const std::string& text = log.Text();
    EXPECT_NE(std::string::npos, text.find("DiDoController ctif_set_callback failed[-4]")) << text;
    EXPECT_NE(std::string::npos, text.find("ctif_remove_callback failed[-5]")) << text;
    EXPECT_NE(std::string::npos, text.find("ctif_stop failed[-6]")) << text;
}

// A library that failed to start at construction used to leave the inputs
// unread for the whole run: a later tick now starts it and reads them.
TEST_F(DiDoControllerTest, ALibraryThatStartsOnALaterTickIsRead)
{
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(0, 0, 0));
    // The constructor uses up the first failure and the first tick the second, so the second tick
    // is the one that starts the library.
    ctif_test_force_result(CTIF_CALL_START, -2, 2);
    // Held by pointer so that construction falls inside the log capture while the controller lives
    // on after it.
    std::unique_ptr<DiDoController> made;
    {
        LogCapture log;
        made = std::make_unique<DiDoController>();
        EXPECT_TRUE(log.Contains("DiDoController ctif_start failed[-2]")) << log.Text();
    }
    DiDoController& controller = *made;
    EXPECT_EQ(-2, controller.GetLibraryState());
    ASSERT_NE(nullptr, controller.GetContactController());
    {
        LogCapture log;
        EXPECT_FALSE(controller.CheckCurrentDIStatus());
        EXPECT_TRUE(log.Contains("CheckCurrentDIStatus ctif_state not start.")) << log.Text();
    }

    ASSERT_EQ(0, ctif_test_set_inputs(0x0003));
    LogCapture log;
    Poco::Timer timer;
    controller.OnTimer(timer); // the second forced failure
    EXPECT_EQ(-2, controller.GetLibraryState());
    controller.OnTimer(timer); // starts; the inputs on are its first event
    EXPECT_EQ(0, controller.GetLibraryState());
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    // The tick that started the library did not yet deliver the inputs to the mask; this one reads
    // the event, after the wait for idle.
    controller.OnTimer(timer);
    EXPECT_EQ(0x3u, controller.GetContactController()->GetContactMask());
    const std::string& text = log.Text();
    EXPECT_NE(std::string::npos, text.find("OnTimer ctif_start succeeded.")) << text;
    EXPECT_NE(std::string::npos, text.find("output contact changed [1-ON].")) << text;
    EXPECT_NE(std::string::npos, text.find("output contact changed [2-ON].")) << text;
    // One start from the constructor and two from ticks: once the library runs, the last tick does
    // not start it again.
    EXPECT_EQ(3, ctif_test_call_count(CTIF_CALL_START));
}

// UPR and RPR dropping in one tick used to end in state 3 with one row (the
// RPR drop was lost while the UPR detection ran): both are detected now.
TEST_F(DiDoControllerTest, UprAndRprDroppingInOneTickEndInRprWithTwoRows)
{
    CountingListener listener;
    {
        DiDoController controller;
        // Bits 0xC are inputs 3 and 4, both on; the event has the same bits in its high half and
        // so drops both at once.
        controller.GetContactController()->SetContactMask(0xC);
        ASSERT_EQ(0, ctif_test_queue_event(0x000C0000));
        ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
        EXPECT_TRUE(controller.CheckCurrentDIStatus());
    }
    // Read after the block, because the destructor lets the queued detections finish. The rows
    // keep the order of detection, and state 2 stays current because its priority 20 beats the 30
    // of state 3.
    EXPECT_EQ((std::vector<int>{3, 2}), OpenTripTypes());
    EXPECT_EQ(2, StateManager()->GetBackwardFlowState());
    EXPECT_FALSE(StateManager()->GetBackwardFlowStateTable().IsPcsCommandState()) << "the PCS wait for recovery";
    EXPECT_EQ(2, listener.Calls());
}

// A drop that came while a detection ran used to be dropped: it is queued
// and detected after it, in order.
TEST_F(DiDoControllerTest, DropsDuringADetectionAreDetectedInOrder)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int notices = 0;
    TarnwickLoggerStateManager::SetBackwardFlowChangeListener([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++notices;
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test can take it while this detection is held here.
        // Once released is set it stays set, and later notices pass straight through.
        changed.wait(lock, [&] { return released; });
        return true;
    });
    {
        DiDoController controller;
        // The first argument is the new level, 0 for a drop, and the second is the backward-flow
        // state to detect.
        controller.StartBackwardFlowThread(0, 3);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
        }
        // The UPR detection is still running (inside its notice).
        controller.StartBackwardFlowThread(0, 2);
        controller.StartBackwardFlowThread(1, 1); // a rise starts nothing
        controller.StartBackwardFlowThread(0, 1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // Cleared only after the controller is gone, since a detection may still call the listener
    // until then, and before the locals it captures by reference go out of scope.
    TarnwickLoggerStateManager::SetBackwardFlowChangeListener(nullptr);
    // Four more calls were not needed for a fourth row: the rise adds none, so the three drops
    // give three rows and three notices.
    EXPECT_EQ((std::vector<int>{3, 2, 1}), OpenTripTypes());
    EXPECT_EQ(1, StateManager()->GetBackwardFlowState());
    EXPECT_EQ(3, notices);
}

TEST_F(DiDoControllerTest, StopStopsTheTicksBeforeItReleasesTheLibrary)
{
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(0, 0, 0));
    DiDoController controller;
    controller.Start();
    controller.Start(); // a second start changes nothing
    ASSERT_EQ(0, ctif_test_switch_input(1, 1));
    ASSERT_TRUE(WaitForReads(1));
    controller.Stop();
    const std::vector<ctif_call> calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    // A tick that still ran after the release would put its own calls behind these two.
    EXPECT_EQ(CTIF_CALL_REMOVE_CALLBACK, calls[calls.size() - 2]);
    EXPECT_EQ(CTIF_CALL_STOP, calls.back());
    EXPECT_EQ(0, ctif_test_is_started());
    // Stopping sets the state to -1 but keeps the mask that was last read.
    EXPECT_EQ(-1, controller.GetLibraryState());
    EXPECT_EQ(0x1u, controller.GetContactController()->GetContactMask());
}

TEST_F(DiDoControllerTest, AStoppedControllerStartsAgain)
{
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(0, 0, 0));
    DiDoController controller;
    controller.Start();
    ASSERT_EQ(0, ctif_test_switch_input(1, 1));
    ASSERT_TRUE(WaitForReads(1));
    controller.Stop();
    controller.Start();
    // The total goes from 1 to 2 without a new switch, which shows that the restarted library is
    // being read before input 2 changes.
    ASSERT_TRUE(WaitForReads(2)) << "the restarted library reports input 1 again";
    ASSERT_EQ(0, ctif_test_switch_input(2, 1));
    ASSERT_TRUE(WaitForReads(3));
    controller.Stop();
    EXPECT_EQ(0x3u, controller.GetContactController()->GetContactMask());
}

// Start and stop loops with ticks and relay-trip detections running: clean
// under AddressSanitizer and ThreadSanitizer, every drop recorded.
TEST_F(DiDoControllerTest, StartAndStopLoopsWithTicksAndDetectionsRunning)
{
    constexpr int kLoops = 6;
    CountingListener listener;
    int reads = 0;
    for (int i = 0; i < kLoops; ++i) {
        SCOPED_TRACE("loop " + std::to_string(i));
        auto controller = std::make_unique<DiDoController>();
        controller->Start();
        // OVGR (input 2) on, then off: one drop per loop. Both in one tick
        // would fold into no change.
        ASSERT_EQ(0, ctif_test_switch_input(2, 1));
        // Waiting for each read keeps the on and the off in separate ticks; the totals are 1 and 2
        // in each loop.
        ASSERT_TRUE(WaitForReads(++reads));
        ASSERT_EQ(0, ctif_test_switch_input(2, 0));
        ASSERT_TRUE(WaitForReads(++reads));
        // Even loops stop the controller explicitly, odd loops leave that to the destructor, so
        // both ways of shutting down are run.
        if (i % 2 == 0)
            controller->Stop();
        controller.reset();
        // Cleared after the controller is destroyed, so that no late read counts towards the next
        // loop, and together with the local counter, which has to match the log.
        ctif_test_clear_call_log();
        reads = 0;
    }
    EXPECT_EQ(std::vector<int>(kLoops, 1), OpenTripTypes());
    EXPECT_EQ(1, StateManager()->GetBackwardFlowState());
    EXPECT_EQ(kLoops, listener.Calls());
}

} // namespace
} // namespace tarn

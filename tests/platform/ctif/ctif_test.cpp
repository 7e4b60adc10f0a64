// The contact-library stand-in against what the logger relies on: the calls
// of its header, their results, the events its thread queues and announces,
// the stop frames and the trigger, and its environment-file mode.

#include <ctif.h>
#include <ctif_test.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// Atomic because the library's thread runs the callback while the test thread reads both values.
std::atomic<int> callbackCalls{0};
std::atomic<int> lastChanged{0};

// Stores the value before raising the count, so a thread that sees the new count also finds a
// value at least that recent.
void CountingCallback(int changed)
{
    lastChanged.store(changed);
    callbackCalls.fetch_add(1);
}

// Given to the ctif_test_wait_idle calls. Events are made on the library's own thread, so a test
// has to wait for it before it looks at the queue or at the callback count.
constexpr int kIdleMs = 10000;

// Asks for the size once and takes that many events, so those arriving meanwhile stay for the next
// call. With two callers at once the size could be out of date, so one thread at a time should use
// it.
std::vector<unsigned int> TakeAllEvents()
{
    std::vector<unsigned int> events;
    for (int n = ctif_contact_size(); n > 0; --n)
        events.push_back(ctif_get_contact());
    return events;
}

// Offers room for a full log and then shrinks the vector to the number of records that were filled
// in, oldest first.
std::vector<ctif_call_record> CallLog()
{
    std::vector<ctif_call_record> log(CTIF_CALL_LOG_SIZE);
    log.resize(static_cast<size_t>(ctif_test_call_log(log.data(), CTIF_CALL_LOG_SIZE)));
    return log;
}

// The library is driven by free functions without a handle, so its state is shared by the tests of
// the process. Each test therefore starts and ends with ctif_test_reset, and SetUp clears the
// callback counters after that reset.
class CtifTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ctif_test_reset();
        callbackCalls.store(0);
        lastChanged.store(0);
    }
    void TearDown() override { ctif_test_reset(); }

    // Sets the callback before the start, so that even an event made by the start itself is
    // announced. A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void StartWithCallback()
    {
        ASSERT_EQ(0, ctif_set_callback(&CountingCallback));
        ASSERT_EQ(0, ctif_start(0xF000F));
    }
};

TEST_F(CtifTest, ChangesBecomeEventsAnnouncedThroughTheCallback)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    EXPECT_EQ(1, ctif_test_is_started());
    EXPECT_EQ(0, ctif_contact_size());

    ASSERT_EQ(0, ctif_test_switch_input(1, 1));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(1, callbackCalls.load());
    // Only required to be non-zero; the test does not fix the exact value handed to the callback.
    EXPECT_NE(0, lastChanged.load());
    ASSERT_EQ(1, ctif_contact_size());
    // Input 1 is bit 0, so switching it on gives 0x1 in the low half.
    EXPECT_EQ(0x00000001u, ctif_get_contact());
    EXPECT_EQ(0, ctif_contact_size());
    EXPECT_EQ(0u, ctif_get_contact()) << "an empty queue gives no change";

    ASSERT_EQ(0, ctif_stop());
    EXPECT_EQ(0, ctif_test_is_started());
    EXPECT_EQ(0, ctif_stop()) << "a second stop changes nothing";
}

TEST_F(CtifTest, AnEventHoldsTheInputsSwitchedOnLowAndOffHigh)
{
    struct Case
    {
        unsigned int from;
        unsigned int to;
        std::vector<unsigned int> events;
    };
    // The low 16 bits are the inputs that went on, the high 16 those that went off. From 0x0004 to
    // 0x0001, input 1 goes on (0x0001) and input 3 goes off (0x0004 shifted up by 16), which gives
    // 0x00040001 as a single event. Setting the same word again gives no event.
    const std::vector<Case> cases = {
        {0x0000, 0x0001, {0x00000001}}, {0x0004, 0x0001, {0x00040001}}, {0xFFFF, 0x0000, {0xFFFF0000}},
        {0x8001, 0x8001, {}},           {0x0000, 0x8000, {0x00008000}},
    };
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(0, ctif_test_set_inputs(c.from)) << "row " << i;
        ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs)) << "row " << i;
        // Throws away the event of getting from the previous row's inputs to this row's start, so
        // that only the step to c.to is compared.
        TakeAllEvents();
        ASSERT_EQ(0, ctif_test_set_inputs(c.to)) << "row " << i;
        ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs)) << "row " << i;
        EXPECT_EQ(c.events, TakeAllEvents()) << "row " << i << " from 0x" << std::hex << c.from << " to 0x" << c.to;
        EXPECT_EQ(c.to, ctif_test_get_inputs()) << "row " << i;
    }
    // Inputs are numbered 1 to 16 and fill a 16-bit word, so 0x10000, input 0 and input 17 are
    // refused.
    EXPECT_EQ(-1, ctif_test_set_inputs(0x10000));
    EXPECT_EQ(-1, ctif_test_switch_input(0, 1));
    EXPECT_EQ(-1, ctif_test_switch_input(17, 1));
}

TEST_F(CtifTest, InputsOnAtStartAreTheFirstEventAndStoppedInputsMakeNone)
{
    // 0x0005 is inputs 1 and 3, set while the library is stopped. The start then reports both in
    // one event, as if they had gone on from an all-off state.
    ASSERT_EQ(0, ctif_test_set_inputs(0x0005));
    EXPECT_EQ(0, ctif_test_pending_events()) << "a stopped library queues nothing";
    EXPECT_EQ(-1, ctif_test_queue_event(0x1));
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(1, callbackCalls.load());
    EXPECT_EQ(std::vector<unsigned int>{0x0005}, TakeAllEvents());

    // Events still pending at a stop are dropped; the inputs stay.
    ASSERT_EQ(0, ctif_test_switch_input(2, 1));
    // Waiting first makes sure the event is already queued, so that the stop has something to
    // drop.
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    ASSERT_EQ(0, ctif_stop());
    EXPECT_EQ(0, ctif_contact_size());
    // Input 2 adds 0x2 to the earlier 0x5, and the stop leaves the word as it was.
    EXPECT_EQ(0x0007u, ctif_test_get_inputs());
}

TEST_F(CtifTest, NoCallbackRunsOnceItIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    EXPECT_EQ(1, ctif_test_has_callback());
    ASSERT_EQ(0, ctif_remove_callback());
    EXPECT_EQ(0, ctif_test_has_callback());
    ASSERT_EQ(0, ctif_test_switch_input(5, 1));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(0, callbackCalls.load());
    EXPECT_EQ(1, ctif_contact_size()) << "the event queues all the same";
    // A null pointer is refused and registers nothing; ctif_remove_callback is the call that takes
    // a callback away.
    EXPECT_EQ(-1, ctif_set_callback(nullptr));
    EXPECT_EQ(0, ctif_test_has_callback());
}

TEST_F(CtifTest, RawEventsQueueAsGiven)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    ASSERT_EQ(0, ctif_test_queue_event(0x00040001));
    // This word has input 1 both on and off, which no change of the inputs could give. It comes
    // out untouched, so raw events are not checked against the inputs.
    ASSERT_EQ(0, ctif_test_queue_event(0x00010001));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ((std::vector<unsigned int>{0x00040001, 0x00010001}), TakeAllEvents());
    EXPECT_EQ(0u, ctif_test_get_inputs()) << "raw events leave the inputs alone";
}

// A forced call returns the given number, leaves the library's state alone and still enters the
// call log. Each branch proves the middle part by looking at the state the real call would have
// changed.
TEST_F(CtifTest, AForcedResultReplacesTheCall)
{
    struct Case
    {
        ctif_call call;
        int result;
    };
    const std::vector<Case> cases = {
        {CTIF_CALL_SET_CALLBACK, -5},    {CTIF_CALL_REMOVE_CALLBACK, -6}, {CTIF_CALL_START, -7},
        {CTIF_CALL_STOP, -8},            {CTIF_CALL_CONTACT_SIZE, -9},    {CTIF_CALL_GET_CONTACT, 0x10},
        {CTIF_CALL_RESET_STOP_CMD, -10}, {CTIF_CALL_SET_MULITCAST, -11},  {CTIF_CALL_SET_TRIGGER, -12},
    };
    const unsigned char frame[] = {0x01, 0x06, 0x00, 0x10};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + ctif_test_call_name(c.call));
        ctif_test_reset();
        // A started library with a callback, one frame, a trigger and one
        // pending event, so that every call has something to change.
        ASSERT_EQ(0, ctif_set_callback(&CountingCallback));
        ASSERT_EQ(0, ctif_485_set_mulitcast(1, sizeof(frame), frame));
        ASSERT_EQ(0, ctif_485_set_trigger(0x8));
        // The start row has to find the library stopped; otherwise ctif_test_is_started would be 1
        // whatever the forced call did.
        const bool startFirst = c.call != CTIF_CALL_START;
        if (startFirst) {
            ASSERT_EQ(0, ctif_start(0xF000F));
            ASSERT_EQ(0, ctif_test_switch_input(1, 1));
            ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
        }
        // The last argument is how many calls to replace. It is set after the preparation, so that
        // none of those calls uses it up.
        ctif_test_force_result(c.call, c.result, 1);

        // Wide enough for the negative int results as well as for the unsigned word of
        // ctif_get_contact.
        long long got = 0;
        switch (c.call) {
        case CTIF_CALL_SET_CALLBACK:
            // The callback is removed first, so that finding none afterwards shows that the forced
            // call did not register it.
            ASSERT_EQ(0, ctif_remove_callback());
            got = ctif_set_callback(&CountingCallback);
            EXPECT_EQ(0, ctif_test_has_callback());
            break;
        case CTIF_CALL_REMOVE_CALLBACK:
            got = ctif_remove_callback();
            EXPECT_EQ(1, ctif_test_has_callback());
            break;
        case CTIF_CALL_START:
            got = ctif_start(0xF000F);
            EXPECT_EQ(0, ctif_test_is_started());
            break;
        case CTIF_CALL_STOP:
            got = ctif_stop();
            EXPECT_EQ(1, ctif_test_is_started());
            break;
        case CTIF_CALL_CONTACT_SIZE:
            got = ctif_contact_size();
            // Asks through ctif_test_pending_events, which is independent of the call being
            // forced.
            EXPECT_EQ(1, ctif_test_pending_events());
            break;
        case CTIF_CALL_GET_CONTACT:
            got = static_cast<long long>(ctif_get_contact());
            EXPECT_EQ(1, ctif_test_pending_events());
            break;
        case CTIF_CALL_RESET_STOP_CMD:
            got = ctif_485_all_reset_stop_cmd();
            EXPECT_EQ(1, ctif_test_stop_frames(nullptr, 0));
            // With no buffer the call just returns the number of registered frames: the one from
            // the preparation is still there.
            break;
        case CTIF_CALL_SET_MULITCAST:
            got = ctif_485_set_mulitcast(2, sizeof(frame), frame);
            EXPECT_EQ(1, ctif_test_stop_frames(nullptr, 0));
            break;
        case CTIF_CALL_SET_TRIGGER:
            got = ctif_485_set_trigger(0x1);
            // The prepared mask 0x8 has to survive the forced attempt to set 0x1.
            EXPECT_EQ(0x8u, ctif_test_trigger_mask());
            break;
        // A row added to the table without a branch here fails and cannot pass unchecked.
        default:
            FAIL();
        }
        EXPECT_EQ(c.result, got);
        std::vector<ctif_call_record> log = CallLog();
        ASSERT_FALSE(log.empty());
        // The forced call is still the last entry although ctif_test_ functions ran after it, so
        // those are not logged.
        EXPECT_EQ(c.call, log.back().call);
        EXPECT_EQ(c.result, log.back().result);
    }
    // Forced once: the next call is itself again; forced always until cleared.
    ctif_test_reset();
    ctif_test_force_result(CTIF_CALL_START, -1, 1);
    EXPECT_EQ(-1, ctif_start(0xF000F));
    EXPECT_EQ(0, ctif_start(0xF000F));
    // A count of -1 keeps the result in force for call after call, until ctif_test_clear_forced.
    ctif_test_force_result(CTIF_CALL_CONTACT_SIZE, -2, -1);
    EXPECT_EQ(-2, ctif_contact_size());
    EXPECT_EQ(-2, ctif_contact_size());
    ctif_test_clear_forced();
    EXPECT_EQ(0, ctif_contact_size());
}

TEST_F(CtifTest, TheCallLogKeepsOrderArgumentsAndCounts)
{
    const unsigned char frame[] = {0x02, 0x06, 0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(0, ctif_set_callback(&CountingCallback));
    ASSERT_EQ(0, ctif_start(0xF000F));
    ASSERT_EQ(0, ctif_485_all_reset_stop_cmd());
    ASSERT_EQ(0, ctif_485_set_mulitcast(3, sizeof(frame), frame));
    ASSERT_EQ(0, ctif_485_set_trigger(0x4));
    ASSERT_EQ(0, ctif_remove_callback());
    ASSERT_EQ(0, ctif_stop());

    const std::vector<ctif_call_record> log = CallLog();
    // Each record is the call, two arguments and the result. The start logs its argument, the
    // frame call its id and length (3 and 6 here), and arguments a call does not have are 0.
    const std::vector<ctif_call_record> expected = {
        {CTIF_CALL_SET_CALLBACK, 0, 0, 0},         {CTIF_CALL_START, 0xF000F, 0, 0},
        {CTIF_CALL_RESET_STOP_CMD, 0, 0, 0},       {CTIF_CALL_SET_MULITCAST, 3, sizeof(frame), 0},
        {CTIF_CALL_SET_TRIGGER, 0x4, 0, 0},        {CTIF_CALL_REMOVE_CALLBACK, 0, 0, 0},
        {CTIF_CALL_STOP, 0, 0, 0},
    };
    ASSERT_EQ(expected.size(), log.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].call, log[i].call) << "entry " << i;
        EXPECT_EQ(expected[i].argument1, log[i].argument1) << "entry " << i;
        EXPECT_EQ(expected[i].argument2, log[i].argument2) << "entry " << i;
        EXPECT_EQ(expected[i].result, log[i].result) << "entry " << i;
    }
    EXPECT_EQ(1, ctif_test_call_count(CTIF_CALL_START));
    EXPECT_STREQ("ctif_485_set_mulitcast", ctif_test_call_name(CTIF_CALL_SET_MULITCAST));
    // Clears the counts along with the entries.
    ctif_test_clear_call_log();
    EXPECT_TRUE(CallLog().empty());
    EXPECT_EQ(0, ctif_test_call_count(CTIF_CALL_START));
}

TEST_F(CtifTest, StopFramesAreRegisteredCheckedAndReset)
{
    struct Case
    {
        int id;
        int length;
        bool withFrame;
        int result;
    };
    // Lengths from 1 to CTIF_MAX_FRAME_LENGTH are accepted, both ends included. Zero, negative and
    // longer ones give -1, and so does a null frame with a valid length.
    const std::vector<Case> cases = {
        {1, 8, true, 0},     {2, 1, true, 0},     {3, CTIF_MAX_FRAME_LENGTH, true, 0},
        {4, 0, true, -1},    {5, -1, true, -1},   {6, CTIF_MAX_FRAME_LENGTH + 1, true, -1},
        {7, 8, false, -1},
    };
    // One byte longer than the maximum, so the row with the excessive length still points at real
    // memory. Each byte holds its own index, modulo 256, which is why data[7] must be 0x07.
    std::vector<unsigned char> bytes(CTIF_MAX_FRAME_LENGTH + 1);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.result, ctif_485_set_mulitcast(c.id, c.length, c.withFrame ? bytes.data() : nullptr))
            << "row " << i << " id " << c.id << " length " << c.length;
    }
    std::vector<ctif_frame> frames(CTIF_MAX_FRAMES);
    // Only the first three rows were accepted, and they come back in the order they were
    // registered.
    ASSERT_EQ(3, ctif_test_stop_frames(frames.data(), CTIF_MAX_FRAMES));
    EXPECT_EQ(1, frames[0].id);
    EXPECT_EQ(8, frames[0].length);
    EXPECT_EQ(0x07, frames[0].data[7]);
    EXPECT_EQ(CTIF_MAX_FRAME_LENGTH, frames[2].length);

    ASSERT_EQ(0, ctif_485_all_reset_stop_cmd());
    EXPECT_EQ(0, ctif_test_stop_frames(nullptr, 0));
    // Fills the table to its last place. One more frame then gives -2, which tells a full table
    // from the -1 of a bad argument.
    for (int i = 0; i < CTIF_MAX_FRAMES; ++i)
        ASSERT_EQ(0, ctif_485_set_mulitcast(i, 4, bytes.data())) << i;
    EXPECT_EQ(-2, ctif_485_set_mulitcast(99, 4, bytes.data())) << "the table is full";
}

TEST_F(CtifTest, TheTriggerInputSendsTheRegisteredFrames)
{
    // A mask must be exactly one of the four lowest bits. A refused mask leaves the one before it
    // in place, so 0x8 from the fourth row is still set after the last three rows, and the steps
    // further down depend on that.
    const std::vector<std::pair<unsigned int, int>> masks = {{0x1, 0}, {0x2, 0}, {0x4, 0}, {0x8, 0},
                                                             {0x0, -1}, {0x10, -1}, {0xF000F, -1}};
    EXPECT_EQ(-1, ctif_test_fire_trigger(nullptr, 0)) << "no trigger input yet";
    for (size_t i = 0; i < masks.size(); ++i) {
        const unsigned int before = ctif_test_trigger_mask();
        EXPECT_EQ(masks[i].second, ctif_485_set_trigger(masks[i].first)) << "row " << i;
        EXPECT_EQ(masks[i].second == 0 ? masks[i].first : before, ctif_test_trigger_mask()) << "row " << i;
    }
    const unsigned char a[] = {0x01, 0x06, 0x00, 0x10, 0x00, 0x00, 0x88, 0x0f};
    const unsigned char b[] = {0x02, 0x06};
    ASSERT_EQ(0, ctif_485_set_mulitcast(1, sizeof(a), a));
    ASSERT_EQ(0, ctif_485_set_mulitcast(2, sizeof(b), b));
    ctif_frame sent[4];
    ASSERT_EQ(2, ctif_test_fire_trigger(sent, 4));
    EXPECT_EQ(1, sent[0].id);
    EXPECT_EQ(0, std::memcmp(a, sent[0].data, sizeof(a)));
    EXPECT_EQ(2, sent[1].length);
    // The earlier attempt without a trigger input gave -1 and was not counted.
    EXPECT_EQ(1, ctif_test_fire_count());

    // Input 4 is the trigger (mask 0x8): it fires when it switches off.
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    // 0x000C switches on inputs 3 and 4. Neither this nor input 3 going off may fire, so the count
    // is still 1 until input 4 goes off.
    ASSERT_EQ(0, ctif_test_set_inputs(0x000C));
    ASSERT_EQ(0, ctif_test_switch_input(3, 0));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(1, ctif_test_fire_count()) << "another input changes nothing";
    ASSERT_EQ(0, ctif_test_switch_input(4, 0));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(2, ctif_test_fire_count());
    ASSERT_EQ(0, ctif_test_switch_input(4, 1));
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(2, ctif_test_fire_count()) << "switching on does not fire";
}

// Every change of a busy input reaches the reader: none is lost or doubled
// while changes, reads, and callbacks run on three threads.
TEST_F(CtifTest, NoEventIsLostUnderConcurrentChangesAndReads)
{
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    // Even steps switch input 1 on and odd ones switch it off, so each step is a real change and
    // has to give exactly one event.
    constexpr int kToggles = 400;
    std::atomic<bool> done{false};
    std::vector<unsigned int> read;
    // Only this thread touches the vector until it is joined, so the vector needs no lock. It
    // starts reading once the callback has run at least once.
    std::thread reader([&] {
        while (!done.load()) {
            if (callbackCalls.load() > 0) {
                for (unsigned int event : TakeAllEvents())
                    read.push_back(event);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < kToggles; ++i)
        ASSERT_EQ(0, ctif_test_switch_input(1, (i % 2) == 0 ? 1 : 0)) << i;
    // Waits until the library's thread has queued everything before the reader is told to end.
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    done.store(true);
    reader.join();
    // Takes what arrived after the reader's last pass.
    for (unsigned int event : TakeAllEvents())
        read.push_back(event);
    ASSERT_EQ(static_cast<size_t>(kToggles), read.size());
    // On and off have to alternate from the first event to the last; a lost, doubled or swapped
    // event would break the pattern even if the total were right.
    for (size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ((i % 2) == 0 ? 0x00000001u : 0x00010000u, read[i]) << "event " << i;
    EXPECT_EQ(kToggles, callbackCalls.load());
}

TEST_F(CtifTest, StartAndStopLoopsWhileInputsChange)
{
    ASSERT_EQ(0, ctif_set_callback(&CountingCallback));
    std::atomic<bool> done{false};
    // Goes round the inputs 1 to 16 with the values 0, 1 and 2, while the main thread starts and
    // stops the library.
    std::thread switcher([&] {
        for (int i = 0; !done.load(); ++i)
            ctif_test_switch_input(1 + (i % 16), i % 3);
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(0, ctif_start(0xF000F)) << i;
        // How many events a round gives depends on timing, so they are thrown away and only the
        // results of the calls and the final state are checked.
        TakeAllEvents();
        ASSERT_EQ(0, ctif_stop()) << i;
    }
    done.store(true);
    switcher.join();
    EXPECT_EQ(0, ctif_test_is_started());
    EXPECT_EQ(50, ctif_test_call_count(CTIF_CALL_START));
}

// The environment mode of a running logger: the input file switches the
// inputs, the record file shows the library's state and calls.
TEST_F(CtifTest, TheInputFileSwitchesAndTheRecordFileShows)
{
    test::TempDir dir;
    const std::string inputs = dir / "inputs";
    const std::string record = dir / "record";
    ASSERT_TRUE(test::WriteTextFile(inputs, "0x2\n"));
    ::setenv("TARN_CTIF_INPUT_FILE", inputs.c_str(), 1);
    ::setenv("TARN_CTIF_RECORD_FILE", record.c_str(), 1);
    // The variables are set just for this call. The later steps still follow the file after they
    // are unset, so the paths are taken during the start, and other tests are not affected.
    ASSERT_NO_FATAL_FAILURE(StartWithCallback());
    ::unsetenv("TARN_CTIF_INPUT_FILE");
    ::unsetenv("TARN_CTIF_RECORD_FILE");
    ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
    EXPECT_EQ(std::vector<unsigned int>{0x2}, TakeAllEvents()) << "the file's inputs are on at start";

    // Each row is the file's new text and the event it must cause, with 0 for none. From 0x2,
    // "0x6" adds input 3 (0x4); " 4 ", with its spaces, drops input 2 (0x2 in the high half).
    // "junk" and the too large 0x10000 are passed over, so "0" then switches off input 3 alone.
    const std::vector<std::pair<std::string, unsigned int>> steps = {
        {"0x6", 0x00000004}, {" 4 ", 0x00020000}, {"junk", 0}, {"0x10000", 0}, {"0", 0x00040000}};
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(test::WriteTextFile(inputs, steps[i].first)) << "step " << i;
        if (steps[i].second == 0)
            continue; // a text that is no input word is ignored
        std::vector<unsigned int> events;
        // The library notices a new text in the file only after some delay, and being idle does
        // not mean it has read it yet. The loop therefore polls until an event comes, for at most
        // ten seconds.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             events.empty() && std::chrono::steady_clock::now() < until;) {
            ASSERT_EQ(0, ctif_test_wait_idle(kIdleMs));
            events = TakeAllEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(std::vector<unsigned int>{steps[i].second}, events) << "step " << i << " " << steps[i].first;
    }
    EXPECT_EQ(0u, ctif_test_get_inputs());

    const std::string text = test::ReadTextFile(record);
    // Call lines give the name, both arguments and the result in decimal: 983055 is the start
    // argument 0xF000F, and 262144 is 0x00040000, the event taken in the last step.
    for (const std::string line : {"started 1\n", "start_argument 0x000f000f\n", "callback 1\n", "inputs 0x0000\n",
                                   "call ctif_start 983055 0 0\n", "call ctif_get_contact 0 0 262144\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line << "in\n" << text;
    ASSERT_EQ(0, ctif_stop());
    // Read right after the stop without a wait, so the record has to be up to date when ctif_stop
    // returns.
    EXPECT_NE(std::string::npos, test::ReadTextFile(record).find("started 0\n"));
}

} // namespace
} // namespace tarn

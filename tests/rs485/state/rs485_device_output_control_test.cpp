#include "state_test_support.h"

#include "rs485/device/rs485_device_error.h"
#include "rs485/state/rs485_channel_state_logging.h"
#include "rs485/operation_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using OutputControlTest = DeviceStateTest;

// The answers of NeedsOControlChange at consecutive accesses, as in the
// order of its checks.
TEST_F(OutputControlTest, NeedsOControlChangeSteps)
{
    struct Row
    {
        std::string what;
        bool pcs;
        bool controlOn;
        int deviceRate; // -1: never set
        int backwardFlow;
        std::string state;
        // T or F per access.
        std::string answers;
    };
    const std::vector<Row> rows = {
        {"no O-control sequence", false, true, -1, 0, "Logging", "FFF"},
        {"rate never set, control disabled", true, false, -1, 0, "Logging", "TTTTTT"},
        {"rate never set, relay trip", true, true, -1, 3, "Logging", "TTT"},
        {"control disabled", true, false, 60, 0, "Logging", "FFFFFF"},
        {"relay trip", true, true, 40, 1, "Logging", "FFFFFF"},
        {"rate differs", true, true, 40, 0, "Logging", "TTT"},
        {"equal: every fifth access", true, true, 60, 0, "Logging", "FFFFTFFFFT"},
        {"equal in AccessStop", true, true, 60, 0, "AccessStop", "FFFFT"},
        {"equal in OControl: count kept at 0", true, true, 60, 0, "OControl", "FFFFFFFFFF"},
    };
    const auto pcs = LoadFixture(kRtuPcsFile);
    const auto meter = LoadFixture(kTcpMeterFile);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.what);
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(row.controlOn, 60));
        SetBackwardFlow(row.backwardFlow);
        StateDevice device(row.pcs ? pcs : meter, StateNamed(row.state));
        if (row.deviceRate != -1) {
            device.controller->SetOutputRate(row.deviceRate);
        }
        std::string answers;
        for (size_t n = 0; n < row.answers.size(); ++n) {
            answers += device.controller->NeedsOControlChange() ? "T" : "F";
        }
        EXPECT_EQ(answers, row.answers);
    }
}

// While the control is disabled the never-set rate asks at every access,
// the device keeps its state and its normal operations.
TEST_F(OutputControlTest, NeverSetRateWithControlDisabledKeepsTheState)
{
    StateDevice device(LoadFixture(kRtuPcsFile), RS485DeviceStateLogging::GetInstance());
    const std::vector<int> expected = {1, 2, 1, 2};
    for (size_t i = 0; i < expected.size(); ++i) {
        const int asked = device.Ask();
        EXPECT_EQ(asked, expected[i]) << i;
        device.Reply(PcsAnswer(asked));
        EXPECT_EQ(device.State(), "Logging") << i;
        EXPECT_TRUE(device.controller->NeedsOControlChange()) << i;
    }
    EXPECT_EQ(device.controller->GetSavedState(), nullptr);
    UseSelfConsumption(true, 60);
    EXPECT_EQ(device.Ask(), 5);
    EXPECT_EQ(device.State(), "OControl");
}

// One pass through the "O-control" sequence: the operations asked, in order
// (with a matched condition's action in between), then the saved state.
TEST_F(OutputControlTest, OneOControlPass)
{
    struct Row
    {
        std::string what;
        std::vector<int> sequence;
        std::vector<Slot> replies;
        std::string from;
        std::string asked;
        std::string back;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"fixture sequence, both answered", {5, 1}, {PcsWriteReply(), PcsGood()}, "Logging", "5,1", "Logging", ""},
        {"fixture sequence, the first unparsable", {5, 1}, {Unparsable(), PcsGood()}, "Logging", "5,1", "Logging",
         "retry count full, change to next operation"},
        {"fixture sequence, the first not answered", {5, 1}, {StatusSlot(0x08), PcsGood()}, "Logging", "5,1",
         "Logging", "retry count full"},
        {"fixture sequence, the last an error reply", {5, 1}, {PcsWriteReply(), PcsAlarm()}, "Logging", "5,1",
         "Logging", "SetupNextOperation Output control can not be set."},
        {"error reply to the first", {1, 5}, {PcsAlarm(), PcsWriteReply()}, "Logging", "1,5", "Logging",
         "SetupNextOperation Output control can not be set."},
        {"an action in between", {1, 5}, {PcsAction(), PcsWriteReply(), PcsWriteReply()}, "Logging", "1,7,5",
         "Logging", ""},
        {"one operation", {5}, {PcsWriteReply()}, "Logging", "5", "Logging", ""},
        {"entered in error checking", {5, 1}, {PcsWriteReply(), PcsGood()}, "ConnectionErrorCheck", "5,1",
         "ConnectionErrorCheck", ""},
        {"entered in access stop: back to error checking", {5, 1}, {PcsWriteReply(), PcsGood()}, "AccessStop", "5,1",
         "ConnectionErrorCheck", ""},
        {"entered waiting for recovery", {5, 1}, {PcsWriteReply(), PcsGood()}, "WaitingForRecovery", "5,1",
         "WaitingForRecovery", ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.what);
        TempDir dir;
        const auto definition = LoadPcsVariant(dir, row.sequence);
        ASSERT_TRUE(definition);
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
        StateDevice device(definition, StateNamed(row.from));
        device.controller->SetOutputRate(40);
        if (row.from == "AccessStop") {
            device.controller->GetDeviceError()->SetStopTime(
                std::make_unique<TimeStamp>(*TimeStamp::NowPlusMilliseconds(3600 * 1000)),
                SteadyWallClock::MonotonicMicros() + std::int64_t{3600} * 1000000);
        }
        if (row.from == "WaitingForRecovery") {
            // Entered right after the reaction put it there, not at an access.
            ASSERT_TRUE(device.controller->NeedsOControlChange());
            device.controller->ChangeOControlState();
        }
        LogCapture log;
        std::string asked;
        for (const Slot& reply : row.replies) {
            asked += (asked.empty() ? "" : ",") + std::to_string(device.Ask());
            ASSERT_EQ(device.State(), "OControl") << asked;
            device.Reply(reply);
        }
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(device.State(), row.back);
        // A pass with a failed operation keeps the rate received before.
        EXPECT_EQ(device.controller->GetOutputRate(), row.line.empty() ? 60 : 40);
        if (!row.line.empty()) {
            EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        }
    }
}

// A time-out answered by the response's TIMEOUT condition moved the
// sequence on twice (once for the condition, once for the failure), so an
// operation was never sent; and a pass that failed recorded its rate as
// received. A pass that failed was then sent again at every access, so the
// device's own operations never ran: it is sent again at the fifth.
TEST_F(OutputControlTest, TimeOutsInTheSequenceAskEachOperationOnceAndRecordTheRateOnlyWhenDelivered)
{
    struct Row
    {
        std::string what;
        std::vector<int> sequence;
        TextEdits edits;
        // The operation that times out; 0 none.
        int timesOut;
        std::string asked;
        bool delivered;
    };
    const std::vector<Row> rows = {
        {"1 times out, with its TIMEOUT condition", {1, 5}, {}, 1, "1,5", false},
        {"1 times out, without one", {1, 5}, {WithoutOperation1Timeout()}, 1, "1,5", false},
        {"5 times out, without one", {1, 5}, {}, 5, "1,5", false},
        {"5 times out, with an error TIMEOUT condition", {1, 5}, {AddTimeout(5, true)}, 5, "1,5", false},
        {"5 first times out, without one", {5, 1}, {}, 5, "5,1", false},
        {"5 first times out, with an error TIMEOUT condition", {5, 1}, {AddTimeout(5, true)}, 5, "5,1", false},
        {"1 last times out, with its TIMEOUT condition", {5, 1}, {}, 1, "5,1", false},
        {"5 first times out, which its TIMEOUT condition calls normal", {5, 1}, {AddTimeout(5, false)}, 5, "5,1",
         true},
        {"all answered", {5, 1}, {}, 0, "5,1", true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.what);
        TempDir dir;
        const auto definition = LoadPcsVariant(dir, row.sequence, true, row.edits);
        ASSERT_TRUE(definition);
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
        StateDevice device(definition, RS485DeviceStateLogging::GetInstance());
        device.controller->SetOutputRate(40);
        std::string asked;
        int cycles = 0;
        do {
            const int id = device.Ask();
            ASSERT_EQ(device.State(), "OControl") << asked;
            asked += (asked.empty() ? "" : ",") + std::to_string(id);
            device.Reply(id == row.timesOut ? StatusSlot(0x04) : PcsAnswer(id));
        } while (device.State() == "OControl" && ++cycles < 6);
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(device.State(), "Logging");
        EXPECT_EQ(device.controller->GetOutputRate(), row.delivered ? 60 : 40);
        // Polling goes on: a rate not delivered is sent again at the fifth
        // access, as an unchanged one is, the device's own operations in
        // between.
        std::string accesses;
        for (int access = 0; access < 5; ++access) {
            const int id = device.Ask();
            accesses += (accesses.empty() ? "" : ",") + std::to_string(id) + (device.State() == "OControl" ? "o" : "");
            device.Reply(PcsAnswer(id));
        }
        EXPECT_EQ(accesses, "1,2,1,2," + std::to_string(row.sequence.front()) + "o");
    }
}

// In the Reboot mode output control is the first state: the never-set rate
// starts the sequence and the finished pass leaves the device without one.
TEST_F(OutputControlTest, RebootModePassEndsWithoutAState)
{
    ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 0));
    StateDevice device(LoadFixture(kRtuPcsFile), RS485DeviceStateOControl::GetInstance());
    EXPECT_EQ(device.Cycle(PcsWriteReply()), 5);
    EXPECT_EQ(device.Cycle(PcsGood()), 1);
    EXPECT_EQ(device.controller->GetState(), nullptr);
    EXPECT_EQ(device.controller->GetOutputRate(), 0);
    EXPECT_EQ(device.Ask(), -1);
}

// A communication error in output control is counted in the escalation
// without leaving it; once reported the stop time is set.
TEST_F(OutputControlTest, FailureInOutputControlIsEscalatedInPlace)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
    StateDevice device(LoadPcsVariant(dir, {5, 1, 5}), RS485DeviceStateLogging::GetInstance(), 60000);
    const ReplyClock clock;
    ASSERT_EQ(device.Ask(), 5);
    device.Reply(StatusSlot(0x08), clock.At(0));
    EXPECT_EQ(device.State(), "OControl");
    EXPECT_FALSE(device.controller->GetDeviceError()->IsRaised());
    EXPECT_EQ(device.Cycle(StatusSlot(0x08), clock.At(120)), 1);
    EXPECT_EQ(device.State(), "OControl");
    EXPECT_TRUE(device.controller->GetDeviceError()->IsRaised());
    EXPECT_TRUE(device.controller->GetDeviceError()->IsStopTimeReached());
    EXPECT_EQ(device.Cycle(PcsWriteReply()), 5);
    EXPECT_EQ(device.State(), "Logging");
}

// The first rate line of a device shows where the rate came from; later
// ones show the device alone.
TEST_F(OutputControlTest, ChangeOutputRateLines)
{
    ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
    StateDevice device(LoadFixture(kRtuPcsFile), RS485DeviceStateLogging::GetInstance());
    {
        LogCapture log;
        EXPECT_TRUE(device.controller->ChangeOControlState());
        EXPECT_TRUE(log.Contains("[INFO] RS485DeviceController Change output rate [0101]   [   ] -> 60")) << log.Text();
    }
    SelfConsumptionControl::GetInstance()->SetOutputRate(30);
    LogCapture log;
    ASSERT_TRUE(device.controller->NeedsOControlChange());
    device.controller->ChangeOControlState();
    const std::string text = log.Text();
    EXPECT_NE(text.find("Notification O-Control : [0101][30]"), std::string::npos) << text;
    const size_t line = text.find("Change output rate [0101]   ");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(text.find("->", line), std::string::npos) << text;
    EXPECT_EQ(device.controller->GetOutputRate(), 30);
}

// The reaction of a PCS to a new backward-flow state, after its next reply.
TEST_F(OutputControlTest, BackwardFlowReaction)
{
    struct Row
    {
        int backwardFlow;
        int emergencyStopMode;
        bool restart;
        std::string to;
        int next;
    };
    std::vector<Row> rows;
    for (int flow = 1; flow <= 3; ++flow) {
        for (int mode = 0; mode <= 2; ++mode) {
            for (bool restart : {true, false}) {
                std::string to = "WaitingForRecovery";
                int next = 1;
                if (flow == 3 && restart) {
                    to = mode == 1 ? "SendStopCommand" : "SendRecoveryCommand";
                    next = mode == 1 ? 3 : 7;
                }
                rows.push_back({flow, mode, restart, to, next});
            }
        }
    }
    TempDir dir;
    const auto withRestart = LoadPcsVariant(dir);
    const auto withoutRestart = LoadPcsVariant(dir, {5, 1}, false);
    ASSERT_TRUE(withRestart && withoutRestart);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + ": state " + std::to_string(row.backwardFlow) + ", mode " +
                     std::to_string(row.emergencyStopMode) + (row.restart ? ", Restart" : ", no Restart"));
        SetBackwardFlow(row.backwardFlow);
        StateDevice device(row.restart ? withRestart : withoutRestart, RS485DeviceStateLogging::GetInstance(), 60000,
                           row.emergencyStopMode);
        device.controller->SetOutputRate(60);
        ASSERT_EQ(device.Ask(), 1);
        device.controller->SetBackwardFlowChangedFlag();
        device.Reply(PcsGood());
        EXPECT_EQ(device.State(), row.to);
        EXPECT_EQ(device.Ask(), row.next);
    }
}

// Only a PCS reacts, and only to a state other than 0; a rate never set
// takes the PCS into output control right after the reaction.
TEST_F(OutputControlTest, BackwardFlowReactionEdges)
{
    struct Row
    {
        std::string what;
        std::string fixture;
        Slot reply;
        int backwardFlow;
        bool controlOn;
        int emergencyStopMode;
        std::string to;
        std::string saved;
    };
    const std::vector<Row> rows = {
        {"meter", kTcpMeterFile, MeterGood(), 3, false, 1, "Logging", "none"},
        {"sensor", kAsciiSensorFile, SensorGood(), 1, false, 1, "Logging", "none"},
        {"PCS, state 0", kRtuPcsFile, PcsGood(), 0, false, 1, "Logging", "none"},
        {"recovery, then output control", kRtuPcsFile, PcsGood(), 3, true, 0, "OControl", "SendRecoveryCommand"},
        {"waiting, then output control", kRtuPcsFile, PcsGood(), 1, true, 0, "OControl", "WaitingForRecovery"},
        {"stop command: no output control yet", kRtuPcsFile, PcsGood(), 3, true, 1, "SendStopCommand", "none"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.what);
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(false));
        SetBackwardFlow(row.backwardFlow);
        StateDevice device(LoadFixture(row.fixture), RS485DeviceStateLogging::GetInstance(), 60000,
                           row.emergencyStopMode);
        ASSERT_NE(device.Ask(), -1);
        // Enabled only now, so that the access itself did not start output control.
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(row.controlOn, 60));
        device.controller->SetBackwardFlowChangedFlag();
        device.Reply(row.reply);
        EXPECT_EQ(device.State(), row.to);
        EXPECT_EQ(NameOf(device.controller->GetSavedState()), row.saved);
    }
}

// The first good answer in WaitingForRecovery of any PCS ends the trip and
// closes its history row; the other PCS find state 0 and just go on.
TEST_F(OutputControlTest, FirstRecoveredPcsEndsTheTrip)
{
    TarnwickLoggerStateManager::GetInstance()->DetectBackwardFlow(1);
    ASSERT_EQ(TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState(), 1);
    std::vector<std::shared_ptr<OvgrRprHistoryData>> open;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(open);
    ASSERT_EQ(open.size(), 1u);

    const auto definition = LoadFixture(kRtuPcsFile);
    StateDevice first(definition, RS485DeviceStateWaitingForRecovery::GetInstance(), 60000, 1, 1, 1);
    StateDevice second(definition, RS485DeviceStateWaitingForRecovery::GetInstance(), 60000, 1, 1, 2);
    EXPECT_EQ(first.Cycle(PcsAlarm()), 1);
    EXPECT_EQ(first.State(), "WaitingForRecovery");
    EXPECT_EQ(first.Cycle(PcsGood()), 1);
    EXPECT_EQ(first.State(), "Logging");
    EXPECT_EQ(TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState(), 0);
    open.clear();
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_TRUE(open.empty());

    // The second PCS still waits for its own good answer.
    EXPECT_EQ(second.State(), "WaitingForRecovery");
    EXPECT_EQ(second.Cycle(PcsGood()), 1);
    EXPECT_EQ(second.State(), "Logging");
    EXPECT_EQ(TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState(), 0);
}

// After a restart during a trip every device starts waiting for recovery,
// and the first good answer of a meter or a sensor ended the trip (state
// 0, rows closed, output control free again): only a PCS's answer does.
TEST_F(OutputControlTest, AfterARestartDuringATripOnlyAPcsEndsIt)
{
    TarnwickLoggerStateManager* manager = TarnwickLoggerStateManager::GetInstance();
    manager->DetectBackwardFlow(1);
    // The restart: the state comes back from the trip left open.
    manager->ChangeBackwardFlowState(0);
    manager->RestoreFromBackwardFlowHistory();
    ASSERT_EQ(manager->GetBackwardFlowState(), 1);
    const auto openTrips = [] {
        std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
        ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(rows);
        return rows.size();
    };
    ASSERT_EQ(openTrips(), 1u);
    ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));

    RS485ChannelStateLogging mode;
    RS485DeviceState* const first = mode.FirstDeviceState();
    ASSERT_EQ(first, RS485DeviceStateWaitingForRecovery::GetInstance());
    StateDevice meter(LoadFixture(kTcpMeterFile), first, 60000, 0);
    StateDevice sensor(LoadFixture(kAsciiSensorFile), first, 60000, 0);
    StateDevice pcs(LoadFixture(kRtuPcsFile), first, 60000, 1);
    pcs.controller->SetOutputRate(40);
    struct Row
    {
        const char* what;
        StateDevice* device;
        Slot reply;
        int state;
        size_t open;
    };
    const std::vector<Row> rows = {
        {"meter", &meter, MeterGood(), 1, 1},
        {"sensor", &sensor, SensorGood(), 1, 1},
        {"PCS", &pcs, PcsGood(), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(pcs.controller->NeedsOControlChange()) << "no output control during the trip";
        EXPECT_EQ(row.device->Cycle(row.reply), 1);
        EXPECT_EQ(row.device->State(), "Logging");
        EXPECT_EQ(manager->GetBackwardFlowState(), row.state);
        EXPECT_EQ(openTrips(), row.open);
    }
    EXPECT_TRUE(pcs.controller->NeedsOControlChange()) << "output control again";
}

} // namespace
} // namespace test
} // namespace tarn

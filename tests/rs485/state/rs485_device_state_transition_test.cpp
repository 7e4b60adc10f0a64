/*
 * Drives a device controller through single events and checks where each one leads. A table row
 * names the starting state, the preparations, the event and the expected outcome. For each row the
 * test resets the shared settings, builds a fresh StateDevice, lets Prepare bring it into
 * position, fires the event, and then compares the state, the text from Reports and the next
 * operation asked. The order matters: the output-control and backward-flow settings live outside
 * the device and would leak from row to row, and the closing request can itself change the state.
 */
#include "state_test_support.h"

#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/device/rs485_device_serial_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using StateTransitionTest = DeviceStateTest;

// Picks the definition a row runs on. The sequences differ: after a good reply to operation 1 the
// PCS goes on to 2, while the meter asks 1 again.
enum class Fixture { Pcs, Meter, Sensor };

// What is done to the device before the event.
enum Setup : unsigned {
    // The values are separate bits, so a row can combine them with |: kRaised | kControlOn is 1 +
    // 128 = 129, and Prepare and SetFlags each test the bits they handle.
    kNone = 0,
    kRaised = 1 << 0,       // a communication error is reported
    kStopPast = 1 << 1,     // stop time an hour back
    kStopFuture = 1 << 2,   // stop time an hour ahead
    kOpenCodes = 1 << 3,    // device error code E101 open on operation 1
    kRestartFlag = 1 << 4,  // RequestRestart
    kBackwardFlag = 1 << 5, // SetBackwardFlowChangedFlag
    kRecoveryFlag = 1 << 6, // RequestReboot
    kControlOn = 1 << 7,    // self-consumption control enabled at 60 %
    kEnterOControl = 1 << 8, // control on, and the device put into output control
};

// The request flags of Setup count for Reply and Access only; a Restart row never reaches
// SetFlags.
enum class Event {
    Reply,   // a cycle with the reply; request flags set between request and reply
    Access,  // a cycle without a reply; request flags set before it
    Restart, // the state's RequestRestart
};

// The last two fields have defaults, so most rows stop at reports. A row for the meter or the
// sensor must also write out waitingMs to get to the fixture field.
struct Row
{
    std::string what;
    std::string from;
    unsigned setup;
    // Set in the shared logger state manager, not in the device. Where it is still non-zero after
    // the event, Reports shows it, as in "bf:3".
    int backwardFlow;
    Event event;
    Slot reply;
    std::string to;
    // The operation the following request carries; -1: none written.
    int next;
    std::string reports;
    // With 60000 a single reply is too recent to report a failure or a recovery. With 0 the first
    // one is reported at once, so a row can show the change with one event.
    int waitingMs = 60000;
    Fixture fixture = Fixture::Pcs;
};

// What the device holds after the event, in a fixed order.
std::string Reports(const RS485DeviceController& device)
{
    // Each part is added only when it is set, so an empty text means that nothing is pending, and
    // a part a row does not expect fails the comparison just as a missing one does.
    std::vector<std::string> parts;
    const RS485DeviceError* error = device.GetDeviceError();
    if (error->IsRaised()) {
        parts.push_back("raised");
    }
    // Independent of the raised error: a device resting until a later stop time gives "raised"
    // alone, and one without a stop time does too.
    if (error->IsStopTimeReached()) {
        parts.push_back("stop");
    }
    if (error->HasOperationErrors()) {
        parts.push_back("codes");
    }
    if (const auto result = device.GetConnectionResult()) {
        // Channel, address and connected flag, so "conn:1/1/0" is channel 1, address 1, not
        // connected.
        parts.push_back("conn:" + std::to_string(result->GetChannelNumber()) + "/" +
                        std::to_string(result->GetAddress()) + "/" + (result->IsConnected() ? "1" : "0"));
    }
    if (const auto result = device.GetSerialResult()) {
        // The serial may be empty: a time-out gives "serial:/7", with nothing before the slash.
        parts.push_back("serial:" + result->GetSerial() + "/" + std::to_string(result->GetStatus()));
    }
    if (const auto info = device.GetScanInfo()) {
        parts.push_back("scan:" + std::to_string(info->GetResult()));
    }
    // The state that output control was entered from. It stays set when a restart leaves output
    // control, hence "saved:Logging" in that row.
    if (device.GetSavedState() != nullptr) {
        parts.push_back("saved:" + NameOf(device.GetSavedState()));
    }
    const int backwardFlow = TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState();
    if (backwardFlow != 0) {
        parts.push_back("bf:" + std::to_string(backwardFlow));
    }
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : " ") + part;
    }
    return text;
}

// Works through the bits in a fixed order. The raised error comes first because it clears the stop
// time at its end, which would undo kStopPast or kStopFuture. Control is enabled last, since a
// device in Logging with control on would move to output control at the first request of the two
// failing cycles.
void Prepare(StateDevice& device, unsigned setup)
{
    RS485DeviceController& controller = *device.controller;
    RS485DeviceError* error = controller.GetDeviceError();
    if (setup & kRaised) {
        // Two failures in Logging half an hour apart report the error; the stop
        // time that sets is taken away again.
        RS485DeviceState* from = controller.GetState();
        const ReplyClock clock;
        controller.SetState(RS485DeviceStateLogging::GetInstance());
        // The first failure starts the count and the second comes 1800 s later, well past the
        // longest waiting time in the table, 60 s, so the error is reported for either waiting
        // time.
        device.Cycle(StatusSlot(0x08), clock.At(0));
        device.Cycle(StatusSlot(0x08), clock.At(1800));
        ASSERT_TRUE(error->IsRaised());
        error->SetStopTime(nullptr, 0);
        // The failures have moved the device out of Logging, so the row's own starting state is
        // put back.
        controller.SetState(from);
    }
    if (setup & kStopPast) {
        // The stop time is given twice, as a wall-clock stamp and as monotonic microseconds, and
        // both must be shifted alike. An hour is 3600000 ms but 3600000000 µs, which no longer
        // fits a 32-bit int, hence the int64_t.
        error->SetStopTime(std::make_unique<TimeStamp>(*TimeStamp::NowPlusMilliseconds(-3600 * 1000)),
                           SteadyWallClock::MonotonicMicros() - std::int64_t{3600} * 1000000);
    }
    if (setup & kStopFuture) {
        error->SetStopTime(std::make_unique<TimeStamp>(*TimeStamp::NowPlusMilliseconds(3600 * 1000)),
                           SteadyWallClock::MonotonicMicros() + std::int64_t{3600} * 1000000);
    }
    if (setup & kOpenCodes) {
        const auto fault = MakeVariable(108, {{"ErrCode", "E101"}, {"ErrLevel", "2"}}, "GridFault");
        const VariableList occurring = {fault};
        const VariableList notOccurring;
        // Opened under operation 1, the one the rows with open codes ask first, so a good reply to
        // that operation can close the code again.
        error->UpdateOperationErrors(controller, 1, &occurring, &notOccurring);
        ASSERT_TRUE(error->HasOperationErrors());
    }
    // kEnterOControl needs control enabled as well, so it does not have to be combined with
    // kControlOn.
    if (setup & (kControlOn | kEnterOControl)) {
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
    }
    if (setup & kEnterOControl) {
        ASSERT_TRUE(controller.NeedsOControlChange());
        // Remembers the current state as the saved one, which is why these rows expect
        // "saved:Logging", and starts the output-control sequence at its first operation, 5.
        controller.ChangeOControlState();
        ASSERT_EQ(device.State(), "OControl");
    }
}

// Kept apart from Prepare because the moment matters. A request already acts on a restart flag, so
// in a Reply row the flag must be raised after the request has gone out; otherwise the row would
// test the request and not the end of the reply.
void SetFlags(StateDevice& device, unsigned setup)
{
    if (setup & kRestartFlag) {
        ASSERT_TRUE(device.controller->RequestRestart());
    }
    if (setup & kBackwardFlag) {
        device.controller->SetBackwardFlowChangedFlag();
    }
    if (setup & kRecoveryFlag) {
        ASSERT_TRUE(device.controller->RequestReboot());
    }
}

// Every row of the device state transition table, conditions in their
// order, on controllers of the fixture definitions (the PCS with a scan, a
// reboot and a normal condition with an action added).
TEST_F(StateTransitionTest, TransitionTable)
{
    TempDir dir;
    const auto pcs = LoadPcsVariant(dir);
    ASSERT_TRUE(pcs);
    const auto meter = LoadFixture(kTcpMeterFile);
    const auto sensor = LoadFixture(kAsciiSensorFile);
    ASSERT_TRUE(meter && sensor);

    // Fills the reply column of Access and Restart rows, where it is never read.
    const Slot none{};
    // To read a row, take "failure reported now": from Logging, operation 1 is asked and answered
    // with a parity error. With a waiting time of 0 the error is raised at once, the state becomes
    // ConnectionErrorCheck, Reports gives "raised stop", and the next request carries operation 1
    // again.
    const std::vector<Row> rows = {
        // Pending requests of the controller.
        {"restart asked at the next request", "Logging", kRestartFlag, 0, Event::Access, none, "Restart", 7, ""},
        {"restart at the end of a reply, flag kept", "Logging", kRestartFlag, 0, Event::Reply, PcsGood(), "Restart",
         7, ""},
        {"backward flow changed: per the reaction", "Logging", kBackwardFlag, 3, Event::Reply, PcsGood(),
         "SendStopCommand", 3, "bf:3"},
        {"backward flow changed, a time-out: it waits", "Logging", kBackwardFlag, 3, Event::Reply, StatusSlot(0x08),
         "Logging", 1, "bf:3"},
        {"recovery requested", "Logging", kRecoveryFlag, 0, Event::Reply, PcsGood(), "SendRecoveryCommand", 7, ""},

        // Logging.
        {"good reply: the sequence goes on", "Logging", kNone, 0, Event::Reply, PcsGood(), "Logging", 2, ""},
        {"error reply: code opened, the sequence goes on", "Logging", kNone, 0, Event::Reply, PcsAlarm(), "Logging",
         2, "codes"},
        {"good reply closes the codes", "Logging", kOpenCodes, 0, Event::Reply, PcsGood(), "Logging", 2, "", 0},
        {"action condition: its operation next", "Logging", kNone, 0, Event::Reply, PcsAction(), "Logging", 7, ""},
        {"TIMEOUT condition: its action next", "Logging", kNone, 0, Event::Reply, StatusSlot(0x04), "Logging", 7,
         ""},
        {"failure within the waiting time: the same operation", "Logging", kNone, 0, Event::Reply, StatusSlot(0x08),
         "Logging", 1, ""},
        {"failure reported now", "Logging", kNone, 0, Event::Reply, StatusSlot(0x08), "ConnectionErrorCheck", 1,
         "raised stop", 0},
        {"unparsable reply reported now", "Logging", kNone, 0, Event::Reply, Unparsable(), "ConnectionErrorCheck", 1,
         "raised stop", 0},
        {"good reply reports the recovery outside error checking", "Logging", kRaised, 0, Event::Reply, PcsGood(),
         "Logging", 2, "", 0},
        {"RequestRestart", "Logging", kNone, 0, Event::Restart, none, "Restart", 7, ""},
        {"output control needed and enabled", "Logging", kControlOn, 0, Event::Access, none, "OControl", 5,
         "saved:Logging"},
        {"output control needed, control disabled", "Logging", kNone, 0, Event::Access, none, "Logging", 1, ""},
        {"meter: good reply", "Logging", kNone, 0, Event::Reply, MeterGood(), "Logging", 1, "", 60000,
         Fixture::Meter},
        {"sensor: failure reported now", "Logging", kNone, 0, Event::Reply, StatusSlot(0x10), "ConnectionErrorCheck",
         1, "raised stop", 0, Fixture::Sensor},

        // ConnectionErrorCheck.
        {"failure: access stop", "ConnectionErrorCheck", kRaised, 0, Event::Reply, StatusSlot(0x08), "AccessStop", 1,
         "raised stop"},
        {"good reply, recovery not yet lasted", "ConnectionErrorCheck", kRaised, 0, Event::Reply, PcsGood(),
         "ConnectionErrorCheck", 2, "raised"},
        {"recovery reported now", "ConnectionErrorCheck", kRaised, 0, Event::Reply, PcsGood(), "Logging", 2, "", 0},
        {"RequestRestart", "ConnectionErrorCheck", kRaised, 0, Event::Restart, none, "Restart", 7, "raised"},
        {"output control", "ConnectionErrorCheck", kRaised | kControlOn, 0, Event::Access, none, "OControl", 5,
         "raised saved:ConnectionErrorCheck"},

        // AccessStop. The control is off and the PCS's rate never set: the
        // output-control check answers true, yet the device is handed back.
        {"stop time reached", "AccessStop", kRaised | kStopPast, 0, Event::Access, none, "ConnectionErrorCheck", 1,
         "raised stop"},
        {"meter: stop time reached", "AccessStop", kRaised | kStopPast, 0, Event::Access, none,
         "ConnectionErrorCheck", 1, "raised stop", 60000, Fixture::Meter},
        {"rest: left out", "AccessStop", kRaised | kStopFuture, 0, Event::Access, none, "AccessStop", -1, "raised"},
        {"output control", "AccessStop", kRaised | kStopPast | kControlOn, 0, Event::Access, none, "OControl", 5,
         "raised stop saved:ConnectionErrorCheck"},
        {"RequestRestart does nothing", "AccessStop", kRaised | kStopFuture, 0, Event::Restart, none, "AccessStop", -1,
         "raised"},

        // Restart and Restarting.
        {"restart answered", "Restart", kNone, 0, Event::Reply, PcsWriteReply(), "Restarting", 1, ""},
        {"restart failed", "Restart", kNone, 0, Event::Reply, StatusSlot(0x08), "Logging", 1, ""},
        // A reply that is not the echo is a failed exchange, as a failure is.
        {"restart refused: no echo", "Restart", kNone, 0, Event::Reply, PcsGood(), "Logging", 1, ""},
        {"restarted device answers", "Restarting", kOpenCodes, 0, Event::Reply, PcsGood(), "Logging", 2, ""},
        {"restarting, error reply", "Restarting", kOpenCodes, 0, Event::Reply, PcsAlarm(), "Restarting", 1, "codes"},
        {"restarting, failure", "Restarting", kNone, 0, Event::Reply, StatusSlot(0x04), "Restarting", 1, ""},

        // Scan.
        {"scan identified, serial next", "Scan", kNone, 0, Event::Reply, PcsGood(), "GetSerial", 4, "scan:0"},
        {"scan matched no condition", "Scan", kNone, 0, Event::Reply, PcsNoMatch(), "GetSerial", 4, "scan:1"},
        {"scan without a reply", "Scan", kNone, 0, Event::Reply, StatusSlot(0x04), "Scan", 8, "scan:4"},
        {"meter: no scan operation, nothing asked", "Scan", kNone, 0, Event::Access, none, "Scan", -1, "", 60000,
         Fixture::Meter},

        // GetSerial and ConnectionCheck never leave their state.
        {"serial read", "GetSerial", kNone, 0, Event::Reply, PcsSerialReply(), "GetSerial", 4, "serial:TP55K001/0"},
        {"serial time-out", "GetSerial", kNone, 0, Event::Reply, StatusSlot(0x04), "GetSerial", 4, "serial:/7"},
        {"serial parity error", "GetSerial", kNone, 0, Event::Reply, StatusSlot(0x08), "GetSerial", 4, "serial:/8"},
        {"serial unparsable", "GetSerial", kNone, 0, Event::Reply, Unparsable(), "GetSerial", 4, "serial:/8"},
        {"serial RequestRestart does nothing", "GetSerial", kNone, 0, Event::Restart, none, "GetSerial", 4, ""},
        {"connected", "ConnectionCheck", kNone, 0, Event::Reply, PcsGood(), "ConnectionCheck", 1, "conn:1/1/1"},
        {"error reply still connected", "ConnectionCheck", kNone, 0, Event::Reply, PcsAlarm(), "ConnectionCheck", 1,
         "conn:1/1/1"},
        {"not connected", "ConnectionCheck", kNone, 0, Event::Reply, StatusSlot(0x08), "ConnectionCheck", 1,
         "conn:1/1/0"},
        // The TIMEOUT condition's result first says connected, the failure then not.
        {"time-out with a TIMEOUT condition", "ConnectionCheck", kNone, 0, Event::Reply, StatusSlot(0x04),
         "ConnectionCheck", 1, "conn:1/1/0"},
        {"meter connected", "ConnectionCheck", kNone, 0, Event::Reply, MeterGood(), "ConnectionCheck", 1,
         "conn:1/1/1", 60000, Fixture::Meter},
        {"sensor connected", "ConnectionCheck", kNone, 0, Event::Reply, SensorGood(), "ConnectionCheck", 1,
         "conn:1/1/1", 60000, Fixture::Sensor},

        // OControl: entered from Logging with the sequence 5, 1.
        {"first operation answered: the second next", "Logging", kEnterOControl, 0, Event::Reply, PcsWriteReply(),
         "OControl", 1, "saved:Logging"},
        {"first operation failed: the second next", "Logging", kEnterOControl, 0, Event::Reply, StatusSlot(0x08),
         "OControl", 1, "saved:Logging"},
        {"RequestRestart", "Logging", kEnterOControl, 0, Event::Restart, none, "Restart", 7, "saved:Logging"},

        // The backward-flow states.
        {"stop answered, command state: recovery", "SendStopCommand", kNone, 3, Event::Reply, PcsWriteReply(),
         "SendRecoveryCommand", 7, "bf:3"},
        {"stop answered, OVGR: waiting", "SendStopCommand", kNone, 1, Event::Reply, PcsWriteReply(),
         "WaitingForRecovery", 1, "bf:1"},
        // The stop reply's own handling does not move the new sequence on.
        {"stop answered, then output control", "SendStopCommand", kControlOn, 3, Event::Reply, PcsWriteReply(),
         "OControl", 5, "saved:SendRecoveryCommand bf:3"},
        {"stop not answered", "SendStopCommand", kNone, 3, Event::Reply, StatusSlot(0x08), "SendStopCommand", 3,
         "bf:3"},
        {"recovery answered", "SendRecoveryCommand", kNone, 3, Event::Reply, PcsWriteReply(), "WaitingForRecovery", 1,
         "bf:3"},
        {"recovery not answered", "SendRecoveryCommand", kNone, 3, Event::Reply, StatusSlot(0x08),
         "SendRecoveryCommand", 7, "bf:3"},
        {"waiting, good reply: trip over", "WaitingForRecovery", kOpenCodes, 3, Event::Reply, PcsGood(), "Logging", 2,
         ""},
        {"waiting, error reply", "WaitingForRecovery", kOpenCodes, 3, Event::Reply, PcsAlarm(), "WaitingForRecovery",
         1, "codes bf:3"},
        {"waiting, failure", "WaitingForRecovery", kNone, 2, Event::Reply, StatusSlot(0x04), "WaitingForRecovery", 1,
         "bf:2"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.from + ": " + row.what);
        const auto& definition = row.fixture == Fixture::Pcs ? pcs : row.fixture == Fixture::Meter ? meter : sensor;
        // Both settings are shared by all devices in the process, so each row sets them anew
        // before its device exists; Prepare switches control on again where the row wants it.
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(false));
        SetBackwardFlow(row.backwardFlow);
        StateDevice device(definition, StateNamed(row.from), row.waitingMs);
        // Stops the row before the state is used, as a Restart event calls straight through this
        // pointer.
        ASSERT_NE(device.controller->GetState(), nullptr);
        ASSERT_NO_FATAL_FAILURE(Prepare(device, row.setup));
        switch (row.event) {
        case Event::Reply:
            // A reply needs a request to answer; without one the row would prove nothing.
            ASSERT_NE(device.Ask(), -1);
            ASSERT_NO_FATAL_FAILURE(SetFlags(device, row.setup));
            device.Reply(row.reply);
            break;
        case Event::Access:
            ASSERT_NO_FATAL_FAILURE(SetFlags(device, row.setup));
            // The result is not checked here, since some rows expect that nothing is asked. The
            // request stays unanswered, so the sequence does not move on and the closing request
            // below asks the same operation again.
            device.Ask();
            break;
        case Event::Restart:
            // Calls the state's own handler, which acts at once or ignores the call. The
            // controller's RequestRestart used in SetFlags only leaves a request to be picked up
            // later.
            device.controller->GetState()->RequestRestart(*device.controller);
            break;
        }
        // State and reports are read before the closing request because that request may change
        // them. After a failure in ConnectionErrorCheck the device is in AccessStop here, yet the
        // request below already hands it back and carries operation 1.
        EXPECT_EQ(device.State(), row.to);
        EXPECT_EQ(Reports(*device.controller), row.reports);
        EXPECT_EQ(device.Ask(), row.next);
    }
}

} // namespace
} // namespace test
} // namespace tarn

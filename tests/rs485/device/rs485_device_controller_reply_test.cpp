/*
 * Plays the request and reply halves of a communication cycle against a device controller and
 * checks what comes out: the calls its state receives, the error counts, the log, the summary and
 * the status code. The device under test carries a recording state whose events are compared as
 * comma-joined text. Ask runs the request half and hands back the request slot, ReceiveData feeds
 * in a reply slot, and Cycle runs both halves in one call. A reply is taken only when a request
 * was written in the same cycle, so the tests ask first unless that rule is the subject. The
 * status codes and time windows live in shared instances, which is why some tests choose their own
 * addresses or put settings back.
 */
#include "device_controller_support.h"

#include "acquisition/measurement_device.h"
#include "acquisition/status_code_manager.h"
#include "acquisition/summary_device.h"
#include "acquisition/vaild_time_manager.h"
#include "rs485/device/communication_error_rate.h"
#include "rs485/device/operation_error.h"
#include "rs485/state/rs485_device_state_restart.h"
#include "rs485/state/rs485_device_state_send_recovery_command.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The length field in the header counts the unit id, the function, the byte count and the data,
// hence 3 plus the data size. Eight data bytes give a field of 11 and a frame of 6 + 11 = 17
// bytes. The high byte of the field is fixed at zero, so the data must not exceed 252 bytes.
std::vector<unsigned char> TcpMeterReply(std::vector<unsigned char> data, int unitId = 1)
{
    std::vector<unsigned char> frame = {0x00, 0x01, 0x00, 0x00, 0x00, static_cast<unsigned char>(3 + data.size()),
                                        static_cast<unsigned char>(unitId), 0x03,
                                        static_cast<unsigned char>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

// Inverting the last byte always changes it, so the check code can no longer match while the
// length and the rest of the frame stay as they were. The frame must not be empty. It is taken by
// value, so the caller's reply remains good for later rows.
std::vector<unsigned char> SpoiltCrc(std::vector<unsigned char> frame)
{
    frame.back() ^= 0xFF;
    return frame;
}

// Expects n to be no larger than the frame, since resize would otherwise pad with zeros instead of
// cutting.
std::vector<unsigned char> Cut(std::vector<unsigned char> frame, size_t n)
{
    frame.resize(n);
    return frame;
}

// Expected counts after one exchange. The field order matters because the rows fill it by
// position: {1, 1, 0} is one exchange that failed.
struct Counted
{
    unsigned total;
    unsigned errors;
    unsigned successes;
};

// Joins the counts as total/errors/successes, so one comparison covers all three and a failure
// prints them together, for example 1/0/1.
std::string CountsText(const CommunicationErrorRate::Counts& c)
{
    return std::to_string(c.total) + "/" + std::to_string(c.errors) + "/" + std::to_string(c.successes);
}

// One reply slot per row, handed to a device that has just written the
// request of its first operation.
TEST(RS485DeviceControllerReplyTest, ReplySlotPaths)
{
    // A set alarm word turns the response into an error result, but the exchange itself still
    // succeeded. The second row relies on that difference: OnResponse:error together with a
    // success count.
    PcsRegisters alarm;
    alarm.alarmWord = 0x0001;
    const auto pcsReply = PcsReply();
    // The events must match exactly, including their order. The log is checked more loosely: parts
    // in logged must appear somewhere in the text and parts in notLogged must not.
    struct Row
    {
        std::string what;
        std::string file;
        Slot slot;
        std::string events;
        Counted counts;
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
    };
    // The full sequence for an accepted reply: the state hears of the reception first, then of the
    // judged response, and only then is the next operation prepared.
    const std::string kGood = "OnReceiveSuccess,OnResponse:normal,SetupNextOperation";
    // The number after OnCommunicationError tells which check failed. A nonzero slot status is
    // passed on whole, so 0x0C arrives as 12 even though only its time-out bit is logged. A length
    // outside the accepted range gives 0, with 438 the last value let through and 439 the first
    // refused. A frame that fails its own checks gives 64, and a well-formed one with the wrong
    // amount of data gives 32.
    const std::vector<Row> rows = {
        {"good reply", kRtuPcsFile, ReplySlot(pcsReply), kGood, {1, 0, 1},
         {"[0101] ReceiveData status[0] length[25] [" + Hex(pcsReply).substr(0, 2), "[0101] ResponseCondition OperationId [1] IsNormal[1]"},
         {"M/W"}},
        {"error reply, still a good access", kRtuPcsFile, ReplySlot(PcsReply(alarm)),
         "OnReceiveSuccess,OnResponse:error,SetupNextOperation", {1, 0, 1}, {"IsNormal[0]"}, {}},
        // The response has a TIMEOUT condition: its result is handled first,
        // then the communication error.
        {"time-out with a TIMEOUT condition", kRtuPcsFile, ReplySlot({}, 0x04),
         "OnResponse:error,SetupNextOperation,OnCommunicationError:4", {1, 1, 0},
         {"[0101] M/W timeout error.", "[0101] ResponseCondition Receive status error."}, {"parity"}},
        {"time-out without one", kTcpMeterFile, ReplySlot({}, 0x04), "OnCommunicationError:4", {1, 1, 0},
         {"[0101] M/W timeout error.", "[0101] ReceiveData status[4] length[0] []"}, {}},
        // The status bits are checked in order: time-out, parity, framing.
        {"time-out and parity", kTcpMeterFile, ReplySlot({}, 0x0C), "OnCommunicationError:12", {1, 1, 0},
         {"M/W timeout error."}, {"M/W parity error."}},
        {"parity and framing", kTcpMeterFile, ReplySlot({}, 0x18), "OnCommunicationError:24", {1, 1, 0},
         {"[0101] M/W parity error."}, {"M/W framing error.", "timeout"}},
        {"framing", kTcpMeterFile, ReplySlot({}, 0x10), "OnCommunicationError:16", {1, 1, 0},
         {"[0101] M/W framing error."}, {}},
        {"length 439", kRtuPcsFile, WithLength(ReplySlot(pcsReply), 439), "OnCommunicationError:0", {1, 1, 0},
         {"[0101] M/W data length error.", "[0101] ReceiveData status[0] length[439]"}, {}},
        {"negative length", kRtuPcsFile, WithLength(ReplySlot(pcsReply), -1), "OnCommunicationError:0", {1, 1, 0},
         {"[0101] M/W data length error.", "length[-1] []"}, {}},
        {"length 438 goes on to the reply check", kRtuPcsFile, WithLength(ReplySlot(pcsReply), 438), kGood,
         {1, 0, 1}, {"ReceiveData status[0] length[25]"}, {"data length error"}},
        {"bad check code", kRtuPcsFile, ReplySlot(SpoiltCrc(pcsReply)), "OnCommunicationError:64", {1, 1, 0},
         {"[0101] ResponseCondition OperationId [1] IsNormal[0]"}, {"M/W"}},
        {"cut short", kRtuPcsFile, ReplySlot(Cut(pcsReply, 10)), "OnCommunicationError:64", {1, 1, 0}, {}, {}},
        {"another address", kRtuPcsFile, ReplySlot(PcsReply(PcsRegisters(), 2)), "OnCommunicationError:64",
         {1, 1, 0}, {}, {}},
        {"exception reply", kRtuPcsFile, ReplySlot(WithCrc({0x01, 0x83, 0x02})), "OnCommunicationError:64",
         {1, 1, 0}, {}, {}},
        // Well-formed, but not the data the query asked for: a failed exchange.
        {"no result", kRtuPcsFile, ReplySlot(WithCrc({0x01, 0x03, 0x02, 0x00, 0x01})), "OnCommunicationError:32",
         {1, 1, 0},
         {"AnalyzeResponse return nullptr. [0101] OperationId [1]", "[0101] ReceiveData status[0] length[7]"}, {}},
        {"empty slot", kRtuPcsFile, ReplySlot({}), "OnCommunicationError:64", {1, 1, 0}, {}, {"M/W"}},
        {"meter reply", kTcpMeterFile, ReplySlot(TcpMeterReply({0x44, 0xBB, 0x80, 0x00, 0x00, 0x01, 0xE2, 0x40})),
         kGood, {1, 0, 1}, {}, {}},
        {"sensor reply", kAsciiSensorFile, ReplySlot(AsciiReply("01", "812,23.5,0")), kGood, {1, 0, 1}, {}, {}},
        {"sensor reply, bad check", kAsciiSensorFile, ReplySlot(AsciiReply("01", "812,23.5,0", true)),
         "OnCommunicationError:64", {1, 1, 0}, {}, {}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // A new device for each row starts the counts and the received flag afresh, so the
        // expected totals are those of a single exchange.
        Device device(LoadFixture(row.file));
        RequestSlot request = device.Ask();
        // Without a written request the reply would be ignored and the checks below would mean
        // nothing, so the test stops here.
        ASSERT_EQ(request[0], 1) << i;
        // Asking has already recorded events such as BeforeAccess and MakeQuery; they are dropped
        // so that the row lists only what the reply caused.
        device.state.events.clear();
        // Begun after the request, so that the text searched below comes from the handling of the
        // reply.
        test::LogCapture capture;
        device.controller->ReceiveData(row.slot.data(), TimeStamp::Now());
        const std::string text = capture.Text();
        const std::string where = "row " + std::to_string(i) + " " + row.what;
        EXPECT_EQ(device.state.Events(), row.events) << where;
        const Counted& c = row.counts;
        EXPECT_EQ(CountsText(device.controller->GetCommunicationErrorRate()->GetCounts()),
                  std::to_string(c.total) + "/" + std::to_string(c.errors) + "/" + std::to_string(c.successes))
            << where;
        // Both flags follow the success of the exchange and not the judgement of its content: the
        // alarm reply sets them, a time-out with a handled condition does not.
        EXPECT_EQ(device.controller->HasReceivedData(), c.successes == 1) << where;
        EXPECT_EQ(device.controller->IsAnswered(), c.successes == 1) << where;
        for (const auto& part : row.logged) {
            EXPECT_NE(text.find(part), std::string::npos) << where << ": no [" << part << "] in\n" << text;
        }
        for (const auto& part : row.notLogged) {
            EXPECT_EQ(text.find(part), std::string::npos) << where << ": [" << part << "] in\n" << text;
        }
    }
}

// A time-out yields a response condition of its own when the definition has a TIMEOUT condition.
// That condition can then be read from the controller like one found in a real reply, including
// the operation it leads to.
TEST(RS485DeviceControllerReplyTest, TimeoutConditionBecomesTheLastResponseCondition)
{
    Device device(LoadFixture(kRtuPcsFile));
    device.Ask();
    device.controller->ReceiveData(ReplySlot({}, 0x04).data(), TimeStamp::Now());
    const auto condition = device.controller->GetResponseCondition();
    ASSERT_TRUE(condition);
    EXPECT_TRUE(condition->IsError());
    // Must hold before the next line dereferences the pointer, so this is an assertion that ends
    // the test.
    ASSERT_NE(condition->GetCondition(), nullptr);
    EXPECT_EQ(condition->GetCondition()->GetActionOperationId(), 7);
    // Having a response condition does not mean that data arrived; the two are kept apart.
    EXPECT_FALSE(device.controller->HasReceivedData());
    // The next cycle asks again.
    EXPECT_EQ(device.Ask()[0], 1);
}

// Covers both ways a reply can lack a request: the device was never asked, or a new cycle has
// begun since the last request. In neither case may the state be called or an exchange be counted.
TEST(RS485DeviceControllerReplyTest, ReplyWithoutARequestOfThisCycleIsIgnored)
{
    Device device(LoadFixture(kRtuPcsFile));
    // Never asked.
    device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
    EXPECT_EQ(device.state.Events(), "");
    device.Ask();
    device.state.events.clear();
    // A new cycle begun without a request written.
    device.controller->BeginCycle();
    // The request written before BeginCycle belongs to the previous cycle, so this otherwise good
    // reply no longer has a request to answer.
    device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
    EXPECT_EQ(device.state.Events(), "");
    EXPECT_EQ(device.controller->GetCommunicationErrorRate()->GetCounts().total, 0u);
    // There is still no request in this cycle, so a null slot must be passed over as well. The
    // check is simply that the call returns.
    device.controller->ReceiveData(nullptr, TimeStamp::Now());
}

// A state that leaves the device without a state (the reboot mode after
// output control) must not be called again for that device.
TEST(RS485DeviceControllerReplyTest, DeviceLeftWithoutStateIsNotToldOfRepliesNorAccessed)
{
    Device device(LoadFixture(kRtuPcsFile));
    // The state is removed from inside its own callback, while the controller is still in the
    // middle of handling the reply. The controller therefore has to look at its state again before
    // the next call to it.
    device.state.onReceiveSuccess = [](RS485DeviceController& controller) { controller.SetState(nullptr); };
    device.Cycle(ReplySlot(PcsReply()));
    // OnResponse and SetupNextOperation are absent because the state was already gone when their
    // turn came.
    EXPECT_EQ(device.state.Events(), "BeforeAccess,MakeQuery,OnReceiveSuccess");
    EXPECT_EQ(device.controller->GetState(), nullptr);

    device.state.events.clear();
    RequestSlot request = device.Ask();
    // With no state the device is left out of the cycle: the first byte of the request slot stays
    // 0, where a written request has 1.
    EXPECT_EQ(request[0], 0);
    EXPECT_FALSE(device.controller->IsAccessTarget());
    device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
    EXPECT_EQ(device.state.Events(), "");
}

// Restart and reboot requests made between the request and the reply are carried out while the
// reply is handled, even if its content is then rejected. Only a status error keeps them from
// running. With both pending the device passes to the recovery state, because the later move
// replaces the earlier one.
TEST(RS485DeviceControllerReplyTest, PendingRequestsRunInOrderAfterAReplyPastTheStatusCheck)
{
    TempDir dir;
    // The PCS fixture's operations plus a "Reboot" operation.
    const auto definition = LoadText(
        dir,
        "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
        "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Operations>"
        "<lggrdev:OperationInfo Mode=\"measure\" OperationId=\"1\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
        "Address=\"100\" Number=\"10\"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId>"
        "</lggrdev:Response></lggrdev:OperationInfo>"
        "<lggrdev:OperationInfo Mode=\"Restart\" OperationId=\"7\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
        "Address=\"100\" Number=\"10\"/></lggrdev:OperationInfo>"
        "<lggrdev:OperationInfo Mode=\"Reboot\" OperationId=\"8\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
        "Address=\"100\" Number=\"10\"/></lggrdev:OperationInfo>"
        "</lggrdev:Operations><lggrdev:Properties><lggrdev:Queries><lggrdev:QueryInfo Name=\"Read\" QueryId=\"1\">"
        "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/><lggrdev:VariableInfo Type=\"char\" "
        "Name=\"Function\"/><lggrdev:VariableInfo Type=\"uint16\" Name=\"Address\"/><lggrdev:VariableInfo "
        "Type=\"uint16\" Name=\"Number\"/><lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/>"
        "</lggrdev:QueryInfo></lggrdev:Queries><lggrdev:Responses><lggrdev:ResponseInfo Name=\"Reply\" "
        "ResponseId=\"1\"><lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/><lggrdev:VariableInfo "
        "Type=\"char\" Name=\"Function\"/><lggrdev:VariableInfo Type=\"char\" Name=\"ByteCount\"/>"
        "<lggrdev:VariableInfo Type=\"unknown\" Name=\"Data\"/><lggrdev:VariableInfo Type=\"uint16\" "
        "Name=\"ErrorCheck\"/></lggrdev:ResponseInfo></lggrdev:Responses><lggrdev:ErrorCheck>CRC"
        "</lggrdev:ErrorCheck></lggrdev:Properties></lggrdev:Device>",
        "reboot_pcs.xml");
    // The definition is shared by the devices of all rows, so a failed load ends the test before
    // any of them is built.
    ASSERT_TRUE(definition);

    struct Row
    {
        std::string what;
        bool restart;
        bool reboot;
        Slot reply;
        RS485DeviceState* expected; // null: the recording state stays
        bool rebootKept;
    };
    // These states are shared instances, so comparing pointers is enough to tell which state the
    // device is in.
    RS485DeviceState* restart = RS485DeviceStateRestart::GetInstance();
    RS485DeviceState* recovery = RS485DeviceStateSendRecoveryCommand::GetInstance();
    // A reply with the wrong data length and one with a bad check code still move the device,
    // which shows that passing the status check is sufficient. A time-out leaves the recording
    // state in place, and the reboot row then goes on to show that its request was kept.
    const std::vector<Row> rows = {
        {"restart", true, false, ReplySlot(PcsReply()), restart, false},
        {"reboot", false, true, ReplySlot(PcsReply()), recovery, false},
        // Recovery is taken last.
        {"restart and reboot", true, true, ReplySlot(PcsReply()), recovery, false},
        {"reboot, reply not judged", false, true, ReplySlot(WithCrc({0x01, 0x03, 0x02, 0x00, 0x01})), recovery,
         false},
        {"reboot, unparsable reply", false, true, ReplySlot(SpoiltCrc(PcsReply())), recovery, false},
        // A status error stops before the pending requests: they wait.
        {"reboot, time-out", false, true, ReplySlot({}, 0x04), nullptr, true},
        {"restart, time-out", true, false, ReplySlot({}, 0x04), nullptr, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        Device device(definition);
        // Has to come before the requests below: the reply needs a request of this cycle, and
        // asking later would clear the restart flag.
        device.Ask();
        if (row.restart) {
            ASSERT_TRUE(device.controller->RequestRestart()) << i;
        }
        if (row.reboot) {
            ASSERT_TRUE(device.controller->RequestReboot()) << i;
        }
        // Set in every row, so the expected states must hold with this flag pending too.
        device.controller->SetBackwardFlowChangedFlag();
        device.controller->ReceiveData(row.reply.data(), TimeStamp::Now());
        // The recording state belongs to the device built in this pass, so the table cannot hold
        // its address and uses null in its place.
        RS485DeviceState* expected = row.expected ? row.expected : &device.state;
        EXPECT_EQ(device.controller->GetState(), expected) << i << " " << row.what;
        if (row.rebootKept) {
            // The next reply that gets past the status check moves the device.
            device.Cycle(ReplySlot(PcsReply()));
            EXPECT_EQ(device.controller->GetState(), recovery) << i << " " << row.what;
        }
        // Limited to the row that ends in the restart state. When a reboot is pending too, the
        // device ends in the recovery state and this sequence would not apply.
        if (row.restart && row.expected == restart) {
            // The restart flag stays set until the next request clears it.
            device.controller->SetState(&device.state);
            // Delivered without asking again, so the flag is still set and the device goes back to
            // the restart state although the recording state had just been put in.
            device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
            device.Ask();
            EXPECT_EQ(device.controller->GetState(), restart) << i;
            // The request above has cleared the flag, so the recording state put back here must
            // survive the next request.
            device.controller->SetState(&device.state);
            device.Ask();
            EXPECT_EQ(device.controller->GetState(), &device.state) << i;
        }
    }
}

// A status code is set only when the definition has status codes, the reply
// carries one and the device has no open device error codes.
TEST(RS485DeviceControllerReplyTest, StatusCodeRule)
{
    // The first row meets the three conditions. The second has an open error code and the third
    // lacks status codes in its definition, so each of these fails on one condition alone.
    struct Row
    {
        std::string what;
        std::string file;
        int address;
        bool openCodes;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"PCS, run state 1", kRtuPcsFile, 21, false, "0001"},
        {"PCS with an open device error code", kRtuPcsFile, 22, true, ""},
        {"definition without status codes", kTcpMeterFile, 23, false, ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        RecordOptions options;
        options.channel = 9;
        // Status codes are looked up by physical id in a shared store. A separate address for each
        // row keeps a code set by one device from being read as another's.
        options.address = row.address;
        Device device(LoadFixture(row.file), options);
        const std::string id = device.controller->GetPhysicalId();
        if (row.openCodes) {
            const auto fault = MakeVariable(108, {{"ErrCode", "E101"}, {"ErrLevel", "2"}}, "GridFault");
            const VariableList occurring = {fault};
            const VariableList none;
            // The first list holds the errors now occurring and the second those that have ended,
            // so the fault is opened and nothing is closed.
            device.controller->GetDeviceError()->UpdateOperationErrors(*device.controller, 1, &occurring, &none);
            // Confirms that the error code really is open; otherwise the row would not test the
            // rule it is there for.
            ASSERT_TRUE(device.controller->GetDeviceError()->HasOperationErrors()) << i;
        }
        // The reply has to suit the protocol of the row's definition, since a rejected frame would
        // leave the status code unset for the wrong reason.
        Slot reply = row.file == kTcpMeterFile
                         ? ReplySlot(TcpMeterReply({0x44, 0xBB, 0x80, 0x00, 0x00, 0x01, 0xE2, 0x40}))
                         : ReplySlot(PcsReply());
        device.Cycle(reply);
        EXPECT_EQ(StatusCodeManager::GetInstance()->GetStatusCode(id), row.expected) << i << " " << row.what;
    }
}

TEST(RS485DeviceControllerReplyTest, DecodedValuesReachTheSummaryWithBranchOneForALoneValue)
{
    Device device(LoadFixture(kRtuPcsFile));
    // Makes the recording state decode the reply, without which there would be no values to log or
    // store.
    device.state.decodes = true;
    test::LogCapture capture;
    device.Cycle(ReplySlot(PcsReply()));
    const std::string text = capture.Text();
    // DC voltage 3500 at register 100, the only value of its item code.
    EXPECT_NE(text.find("RS485DeviceController [0101] [01][101100][3500.000000][1][V]"), std::string::npos) << text;
    // This value is logged with 0 before the unit, unlike the voltage above, yet its summary key
    // below also ends in 01.
    EXPECT_NE(text.find("[0101] [01][111202][4200.000000][0][W]"), std::string::npos) << text;
    // The structure's sum of the two PV powers.
    EXPECT_NE(text.find("[0101] [01][101102]["), std::string::npos) << text;
    // No value may be logged under a branch written as 00.
    EXPECT_EQ(text.find("][00]["), std::string::npos) << text;

    // The summary holds the items under item code + branch "01", and the
    // catalogue entry of the value shows it with the reply's time.
    const auto items = device.controller->GetSummaryDevice()->SnapshotData();
    // The key is the item code 101100 followed by the branch 01. The next line makes sure that the
    // value was not stored under branch 00 as well.
    EXPECT_EQ(items.count("10110001"), 1u);
    EXPECT_EQ(items.count("10110000"), 0u);
    EXPECT_EQ(items.count("11120201"), 1u);
    const auto value = device.controller->GetMeasurementDevice()->GetMeasurementValue("01", "101100");
    // The value is dereferenced on the next line, so a missing entry has to end the test here.
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->GetTime());
}

// A window takes effect only for a device whose own switch is on. With the same empty windows set
// for both rows, the switched device is disabled and the other stays enabled.
TEST(RS485DeviceControllerReplyTest, MeasurementAndErrorWindowsFollowTheReplyTime)
{
    // The windows are held in a shared instance and outlast the devices, so they have to be put
    // back at the end of the test.
    VaildTimeManager* windows = VaildTimeManager::GetInstance();
    // A window that holds no hour.
    windows->SetMeasurementValidTime(std::make_unique<VaildTimeManager::TimeRange>(5, 5));
    // Start and end are equal, so the range is empty and the result does not depend on the hour at
    // which the test runs.
    windows->SetErrorValidTime(std::make_unique<VaildTimeManager::TimeRange>(5, 5));
    struct Row
    {
        bool switches;
        bool enabled;
    };
    for (const Row row : {Row{true, false}, Row{false, true}}) {
        RecordOptions options;
        options.measurementWindow = row.switches;
        options.errorWindow = row.switches;
        Device device(LoadFixture(kRtuPcsFile), options);
        device.state.decodes = true;
        test::LogCapture capture;
        device.Cycle(ReplySlot(PcsReply()));
        const std::string text = capture.Text();
        EXPECT_EQ(device.controller->IsMeasurementEnabled(), row.enabled) << row.switches;
        EXPECT_EQ(device.controller->IsErrorEnabled(), row.enabled) << row.switches;
        // The flag must also have its effect: the decoded voltage is logged exactly when
        // measurement is enabled.
        EXPECT_EQ(text.find("[101100]") != std::string::npos, row.enabled) << row.switches << "\n" << text;
    }
    // Removes both windows so that later tests are not limited by them. The loop above uses only
    // EXPECT checks, so a failed one does not skip this step.
    windows->SetMeasurementValidTime(nullptr);
    windows->SetErrorValidTime(nullptr);
}

// The two rates have different bases. Three replies came in and two of them failed, so the first
// is 2/3 = 0.666667. Four requests were written and only one led to a good exchange, so the second
// is 3/4 = 0.75.
TEST(RS485DeviceControllerReplyTest, WriteErrorRateLogsTheRatesAndStartsAgain)
{
    Device device(LoadFixture(kRtuPcsFile));
    device.Cycle(ReplySlot(PcsReply()));
    device.Cycle(ReplySlot({}, 0x04));
    // A reply of the wrong data length is a failed exchange too.
    device.Cycle(ReplySlot(WithCrc({0x01, 0x03, 0x02, 0x00, 0x01})));
    // Asked but never answered: this request adds to the system rate and leaves the other one
    // unchanged.
    device.Ask();
    {
        // The block ends this capture before the second one starts, so each text holds a single
        // report.
        test::LogCapture capture;
        device.controller->WriteErrorRate(TimeStamp::Now());
        EXPECT_NE(capture.Text().find("PhysicalId:[0101] ErrorRate:[0.666667] SystemErrorRate:[0.750000]"),
                  std::string::npos)
            << capture.Text();
    }
    // Writing the report also clears the counts, which begins a new period.
    EXPECT_EQ(CountsText(device.controller->GetCommunicationErrorRate()->GetCounts()), "0/0/0");
    test::LogCapture capture;
    // With nothing counted, both rates must come out as zero and not as the result of a division
    // by zero.
    device.controller->WriteErrorRate(TimeStamp::Now());
    EXPECT_NE(capture.Text().find("PhysicalId:[0101] ErrorRate:[0.000000] SystemErrorRate:[0.000000]"),
              std::string::npos)
        << capture.Text();
}

} // namespace
} // namespace test
} // namespace tarn

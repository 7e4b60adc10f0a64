/*
 * Tests how a device error is raised and recovered on two separate tracks: the communication
 * error, driven by failed and good exchanges over time, and the error codes that single operations
 * report. Both tracks depend on the waiting time, and tests that are not about the wait set it to
 * 0. The communication tests send whole cycles with chosen reply times through a controller, while
 * the code tests call UpdateOperationErrors directly. Reports are read from captured log lines or
 * state events. The last tests also need the system settings, which a fixture loads into a shared
 * manager and releases again.
 */
#include "device_controller_support.h"

#include "acquisition/error_information.h"
#include "config/system_setting_xml_manager.h"
#include "rs485/device/operation_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// One step of a run: a failed exchange ('F', a time-out) or a good reply
// ('G') at a reply time in seconds.
struct Step
{
    char kind;
    int second;
};

std::vector<Step> Every10(char kind, int from, int to)
{
    std::vector<Step> steps;
    // Both ends are included: 0 to 60 gives seven steps, the last one exactly 60 s after the
    // first.
    for (int s = from; s <= to; s += 10) {
        steps.push_back({kind, s});
    }
    return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& part : parts) {
        // The parts are only strung together, so the caller has to keep the times rising. The
        // index in a report counts through the joined list and not within a part.
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Runs the steps on a meter (its time-outs have no TIMEOUT condition) whose
// state escalates as the Logging state does; returns "index:Reported" and
// "index:Recovered" for the steps that reported.
std::string Escalate(const std::vector<Step>& steps, int waitingTimeMs, std::string* logged = nullptr)
{
    RecordOptions options;
    options.waitingTimeMs = waitingTimeMs;
    Device device(LoadFixture(kTcpMeterFile), options);
    device.state.escalates = true;
    // The reply times come from this one clock as offsets in seconds, so a run of 200 s needs no
    // waiting and the gaps between steps are exact.
    const ReplyClock clock;
    // A Modbus TCP reply: the header's length field 00 0B announces the 11 bytes after it, which
    // are unit 1, function 3, the byte count 8 and eight data bytes.
    const Slot good = ReplySlot({0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x01, 0x03, 0x08, 0x44, 0xBB, 0x80, 0x00, 0x00,
                                 0x01, 0xE2, 0x40});
    const Slot timeout = ReplySlot({}, 0x04);
    std::string reports;
    test::LogCapture capture;
    for (size_t i = 0; i < steps.size(); ++i) {
        device.state.events.clear();
        device.Cycle(steps[i].kind == 'F' ? timeout : good, clock.At(steps[i].second));
        for (const auto& event : device.state.events) {
            if (event == "Reported" || event == "Recovered") {
                reports += (reports.empty() ? "" : " ") + std::to_string(i) + ":" + event;
            }
        }
    }
    if (logged != nullptr) {
        *logged = capture.Text();
    }
    return reports;
}

TEST(RS485DeviceErrorTest, CommunicationErrorEscalationAndRecovery)
{
    struct Row
    {
        std::string what;
        std::vector<Step> steps;
        int waitingTimeMs;
        std::string reports;
    };
    // A wait of exactly 60 s is enough, counted from the first exchange of a run. In the row with
    // the broken recovery the failure at 90 has index 9, the good replies from 100 on have 10 to
    // 16, and index 16 at 160 is the first with 60 s behind it. The failure at 90 is not reported
    // again, because the error is still raised.
    const std::vector<Row> rows = {
        // A failure every 10 s: reported with the seventh, 60 s after the
        // first, and only once.
        {"failures every 10 s", Every10('F', 0, 90), 60000, "6:Reported"},
        {"six failures are not enough", Every10('F', 0, 50), 60000, ""},
        // A good reply in between starts the measurement again.
        {"a good reply breaks the run", Join({Every10('F', 0, 50), {{'G', 55}}, Every10('F', 60, 120)}), 60000,
         "13:Reported"},
        // Good replies every 10 s report the recovery 60 s after the first of them.
        {"recovery", Join({Every10('F', 0, 60), Every10('G', 70, 140)}), 60000, "6:Reported 13:Recovered"},
        {"five good replies are not enough", Join({Every10('F', 0, 60), Every10('G', 70, 120)}), 60000,
         "6:Reported"},
        // A failure in between starts the recovery time again.
        {"a failure breaks the recovery", Join({Every10('F', 0, 60), Every10('G', 70, 80), {{'F', 90}},
                                                Every10('G', 100, 160)}),
         60000, "6:Reported 16:Recovered"},
        {"a second run after the recovery", Join({Every10('F', 0, 60), Every10('G', 70, 130), Every10('F', 140, 200)}),
         60000, "6:Reported 13:Recovered 20:Reported"},
        {"zero waiting time", {{'F', 0}, {'F', 1}, {'G', 2}, {'G', 3}, {'F', 4}}, 0,
         "0:Reported 2:Recovered 4:Reported"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Escalate(rows[i].steps, rows[i].waitingTimeMs), rows[i].reports) << "row " << i << " "
                                                                                     << rows[i].what;
    }
}

TEST(RS485DeviceErrorTest, ReportsCarryLevelSevenAndTheStatusName)
{
    std::string text;
    Escalate(Join({Every10('F', 0, 60), Every10('G', 70, 130)}), 60000, &text);
    EXPECT_NE(text.find("ErrorManager [0101] Communication error detect. error level[7] error code[TimeOut]"),
              std::string::npos)
        << text;
    // The recovery line still carries TimeOut although the last replies were good, so the name has
    // to be kept until the recovery is reported.
    EXPECT_NE(
        text.find("ErrorManager [0101] Communication error recover detect. error level[7] error code[TimeOut]"),
        std::string::npos)
        << text;

    struct Row
    {
        Slot slot;
        std::string name;
    };
    // In the cut-short frame the header announces 11 bytes but only five follow. The last two rows
    // share the length 500 and differ in the status alone: 0x20 gives LengthError, and no status
    // gives Unknown.
    const std::vector<Row> rows = {
        {ReplySlot({}, 0x10), "FramingError"},
        {ReplySlot({}, 0x08), "ParityError"},
        // A frame that the protocol could not parse (cut short) stands for
        // status 0x40.
        {ReplySlot({0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x01, 0x03, 0x08, 0, 0}), "CRCError"},
        // The controller's own length check keeps the daemon's status.
        {WithLength(ReplySlot({}, 0x20), 500), "LengthError"},
        {WithLength(ReplySlot({}), 500), "Unknown"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        RecordOptions options;
        options.waitingTimeMs = 0;
        Device device(LoadFixture(kTcpMeterFile), options);
        device.state.escalates = true;
        test::LogCapture capture;
        device.Cycle(rows[i].slot);
        const std::string out = capture.Text();
        EXPECT_TRUE(device.controller->GetDeviceError()->IsRaised()) << i;
        EXPECT_EQ(device.controller->GetDeviceError()->GetErrorName(), rows[i].name) << i;
        EXPECT_NE(out.find("Communication error detect. error level[7] error code[" + rows[i].name + "]"),
                  std::string::npos)
            << i << "\n"
            << out;
    }
}

TEST(RS485DeviceErrorTest, StopTimeAndTheRecoveryRun)
{
    RecordOptions options;
    Device device(LoadFixture(kTcpMeterFile), options);
    RS485DeviceError* error = device.controller->GetDeviceError();
    EXPECT_FALSE(error->IsStopTimeReached());
    // The same moment is given twice, as a time stamp built from milliseconds and as monotonic
    // time in microseconds, and the test moves both together. An hour is 3600000000 microseconds,
    // more than a 32-bit int holds, hence the 64-bit factor.
    error->SetStopTime(std::make_unique<TimeStamp>(*TimeStamp::NowPlusMilliseconds(3600 * 1000)),
                       SteadyWallClock::MonotonicMicros() + std::int64_t{3600} * 1000000);
    EXPECT_FALSE(error->IsStopTimeReached());
    error->SetStopTime(std::make_unique<TimeStamp>(*TimeStamp::NowPlusMilliseconds(-1)),
                       SteadyWallClock::MonotonicMicros() - 1000);
    EXPECT_TRUE(error->IsStopTimeReached());

    // Raised by failures 0 to 60; a stop time set during the recovery run
    // starts that run again.
    device.state.escalates = true;
    const ReplyClock clock;
    const Slot timeout = ReplySlot({}, 0x04);
    const Slot good = ReplySlot({0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x01, 0x03, 0x08, 0x44, 0xBB, 0x80, 0x00, 0x00,
                                 0x01, 0xE2, 0x40});
    for (int s = 0; s <= 60; s += 10) {
        device.Cycle(timeout, clock.At(s));
    }
    ASSERT_TRUE(error->IsRaised());
    device.Cycle(good, clock.At(70));
    const TimeStampPtr stop = clock.At(75);
    error->SetStopTime(std::make_unique<TimeStamp>(*stop), SteadyWallClock::MonotonicMicros());
    // Without the stop time at 75, the reply at 130 would end the recovery run that began at 70.
    // The run now starts with the reply at 80, so 130 is only 50 s into it and the error stays
    // raised until 140.
    for (int s = 80; s <= 130; s += 10) {
        device.Cycle(good, clock.At(s));
        EXPECT_TRUE(error->IsRaised()) << s;
    }
    device.Cycle(good, clock.At(140));
    EXPECT_FALSE(error->IsRaised());
    EXPECT_EQ(error->GetErrorName(), "");
}

VariableList List(std::initializer_list<std::shared_ptr<Variableinformation>> variables)
{
    return VariableList(variables);
}

std::shared_ptr<Variableinformation> ErrorVariable(const std::string& code, int address, const std::string& name,
                                                   const std::string& deviceNumber = "")
{
    VariableAttributes attributes = {{"ErrCode", code}, {"ErrLevel", "2"}, {"Desc", name + " fault"}};
    // An empty number leaves the attribute out altogether, so a variable without the attribute can
    // be tested apart from one with the number "0".
    if (!deviceNumber.empty()) {
        attributes["DeviceNumber"] = deviceNumber;
    }
    return MakeVariable(address, attributes, name);
}

std::string Keys(const RS485DeviceError& error, int operationId, const std::vector<std::string>& candidates)
{
    // An operation without an entry gives "none", while an entry that holds none of the candidates
    // gives "[]". Records outside the candidates do not show, so a caller has to list each key
    // that could matter. A key is made of code, address and name, as in E1:100:Fault.
    const auto errors = error.GetOperationError(operationId);
    if (!errors) {
        return "none";
    }
    std::string text;
    for (const auto& key : candidates) {
        if (errors->GetRecord(key)) {
            text += (text.empty() ? "" : ",") + key;
        }
    }
    return "[" + text + "]";
}

// Error replies of one operation in turn; each step lists the records the
// operation holds afterwards and what was reported.
TEST(RS485DeviceErrorTest, DeviceErrorCodesPerOperation)
{
    const auto e1 = ErrorVariable("E1", 100, "Fault");
    const auto e2 = ErrorVariable("E2", 101, "Other");
    const auto noLevel = MakeVariable(102, {{"ErrCode", "E3"}}, "Half");
    const std::vector<std::string> keys = {"E1:100:Fault", "E2:101:Other", "E3:102:Half"};
    struct Step
    {
        std::string what;
        bool hasLists;
        VariableList occurring;
        VariableList notOccurring;
        std::string records;
        std::vector<std::string> logged;
    };
    // The steps share one device and build on each other, so their order matters: E2 replaces E1
    // in the third step, and the sixth can only remove E2 because it is still recorded.
    const std::vector<Step> steps = {
        {"first occurrence", true, List({e1}), {}, "[E1:100:Fault]", {"Error detect. error level[2] error code[E1]"}},
        {"the same again", true, List({e1}), {}, "[E1:100:Fault]", {}},
        // Only another variable occurs and nothing is listed as absent: the
        // first record is asked to recover.
        {"another code", true, List({e2}), {}, "[E2:101:Other]",
         {"Error detect. error level[2] error code[E2]", "Error recover. error level[2] error code[E1]"}},
        {"two empty lists ask nothing", true, {}, {}, "[E2:101:Other]", {}},
        {"absent lists ask nothing", false, {}, {}, "[E2:101:Other]", {}},
        // The last record goes, and with it the operation's entry.
        {"listed as absent", true, {}, List({e2}), "none", {"Error recover. error level[2] error code[E2]"}},
        {"absent without an entry", true, {}, List({e1}), "none", {}},
        {"a variable without level", true, List({noLevel}), {}, "none", {}},
    };
    RecordOptions options;
    // With no wait a new code is reported by the call that brings it, and a recovery by the call
    // that asks for it. With a longer wait the third step would leave both records in place.
    options.waitingTimeMs = 0;
    Device device(LoadFixture(kRtuPcsFile), options);
    RS485DeviceError& error = *device.controller->GetDeviceError();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        test::LogCapture capture;
        // With hasLists false both pointers are null, while two empty lists are passed as real,
        // empty lists. Either way the records stay as they are.
        error.UpdateOperationErrors(*device.controller, 1, step.hasLists ? &step.occurring : nullptr,
                                    step.hasLists ? &step.notOccurring : nullptr);
        const std::string text = capture.Text();
        EXPECT_EQ(Keys(error, 1, keys), step.records) << "step " << i << " " << step.what;
        EXPECT_EQ(error.HasOperationErrors(), step.records != "none") << "step " << i;
        size_t reports = 0;
        const std::string report = "ErrorManager [0101] ";
        // Counting the report prefix catches extra reports, which the search for the expected
        // parts below would miss. In the third step one call gives two reports, one for E2 and one
        // for E1.
        for (size_t at = text.find(report); at != std::string::npos; at = text.find(report, at + 1)) {
            ++reports;
        }
        EXPECT_EQ(reports, step.logged.size()) << "step " << i << " " << step.what << "\n" << text;
        for (const auto& part : step.logged) {
            EXPECT_NE(text.find("ErrorManager [0101] " + part), std::string::npos)
                << "step " << i << " " << step.what << "\n"
                << text;
        }
    }
}

TEST(RS485DeviceErrorTest, RecordsWaitForTheWaitingTimeAndClearWithoutReports)
{
    const auto e1 = ErrorVariable("E1", 100, "Fault");
    const auto e2 = ErrorVariable("E2", 101, "Other");
    // The device keeps the default wait of 60 s, which does not pass during the test, so no call
    // here is expected to end in a report.
    Device device(LoadFixture(kRtuPcsFile));
    RS485DeviceError& error = *device.controller->GetDeviceError();
    const VariableList none;
    test::LogCapture capture;
    const VariableList first = {e1};
    error.UpdateOperationErrors(*device.controller, 1, &first, &none);
    // Not yet reported, so it stays until it has been away 60 s.
    const VariableList second = {e2};
    error.UpdateOperationErrors(*device.controller, 1, &second, &none);
    error.UpdateOperationErrors(*device.controller, 2, &first, &none);
    EXPECT_EQ(Keys(error, 1, {"E1:100:Fault", "E2:101:Other"}), "[E1:100:Fault,E2:101:Other]");
    EXPECT_EQ(Keys(error, 2, {"E1:100:Fault"}), "[E1:100:Fault]");
    // Asking for a recovery does not remove a record whose wait has not passed, neither for one
    // operation nor for all of them.
    error.RecoverOperation(*device.controller, 2);
    EXPECT_EQ(Keys(error, 2, {"E1:100:Fault"}), "[E1:100:Fault]");
    error.RecoverAllOperations(*device.controller);
    EXPECT_TRUE(error.HasOperationErrors());
    // Clearing drops the records whatever their wait and reports nothing, unlike a recovery.
    error.ClearOperationErrors();
    EXPECT_FALSE(error.HasOperationErrors());
    const std::string text = capture.Text();
    EXPECT_EQ(text.find("ErrorManager"), std::string::npos) << text;
    EXPECT_NE(text.find("ErrorInformation [0101] Waiting time has not passed to notification. Level[2] Code[E1]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("OperationError Create ErrorInformation [E1:100:Fault]"), std::string::npos) << text;
}

TEST(RS485DeviceErrorTest, RecoverOperationAndRecoverAllRemoveReportedCodes)
{
    const auto e1 = ErrorVariable("E1", 100, "Fault");
    RecordOptions options;
    options.waitingTimeMs = 0;
    Device device(LoadFixture(kRtuPcsFile), options);
    RS485DeviceError& error = *device.controller->GetDeviceError();
    const VariableList occurring = {e1};
    const VariableList none;
    error.UpdateOperationErrors(*device.controller, 1, &occurring, &none);
    error.UpdateOperationErrors(*device.controller, 2, &occurring, &none);
    error.UpdateOperationErrors(*device.controller, 3, &occurring, &none);
    test::LogCapture capture;
    error.RecoverOperation(*device.controller, 2);
    EXPECT_EQ(Keys(error, 2, {"E1:100:Fault"}), "none");
    EXPECT_EQ(Keys(error, 1, {"E1:100:Fault"}), "[E1:100:Fault]");
    error.RecoverOperation(*device.controller, 9);
    error.RecoverAllOperations(*device.controller);
    EXPECT_FALSE(error.HasOperationErrors());
    const std::string text = capture.Text();
    size_t reports = 0;
    for (size_t at = text.find("Error recover."); at != std::string::npos; at = text.find("Error recover.", at + 1)) {
        ++reports;
    }
    // One recovery comes from operation 2, and two from operations 1 and 3, which were left for
    // the call that recovers all. Operation 9 had no entry and adds nothing.
    EXPECT_EQ(reports, 3u) << text;
}

// The settings live in a single manager that outlasts a test, so TearDown must release them or
// later tests would find connected devices they did not ask for. A failed assertion in SetUp skips
// the test body, but TearDown still runs.
class ConnectedDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto tree = SystemSettingXmlManager::LoadSystemSettingXmlNode(FixturePath("config/SystemSetting.xml"));
        ASSERT_TRUE(tree);
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(tree));
    }
    void TearDown() override { SystemSettingXmlManager::GetInstance()->ReleaseAll(); }
};

TEST_F(ConnectedDevicesTest, ConnectedDeviceNameOfThePcsAtTheDevicesChannelAndAddress)
{
    struct Row
    {
        int channel;
        int address;
        std::string number;
        std::string name;
    };
    // Channel and address select the PCS, then the number selects the device in its list. Numbers
    // are compared by value, so "01" finds device 1; text that is no number gives an empty name,
    // the same answer as an unknown number or PCS.
    const std::vector<Row> rows = {
        {1, 1, "2", "String-1B"},
        {1, 1, "1", "String-1A"},
        {1, 1, "01", "String-1A"},
        {1, 1, "9", ""},
        {1, 1, "x", ""},
        {1, 1, "", ""},
        // The PCS at address 2 has an empty list, the one of channel 3 none.
        {1, 2, "2", ""},
        {3, 1, "1", ""},
        {2, 1, "1", ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        RecordOptions options;
        options.channel = rows[i].channel;
        options.address = rows[i].address;
        Device device(LoadFixture(kRtuPcsFile), options);
        EXPECT_EQ(device.controller->GetConnectedDeviceName(rows[i].number), rows[i].name)
            << "row " << i << " channel " << rows[i].channel << " address " << rows[i].address << " number ["
            << rows[i].number << "]";
    }
    // Without settings the lookup gives an empty name instead of failing. TearDown releases again
    // afterwards, so ReleaseAll has to accept a second call.
    SystemSettingXmlManager::GetInstance()->ReleaseAll();
    Device device(LoadFixture(kRtuPcsFile));
    EXPECT_EQ(device.controller->GetConnectedDeviceName("2"), "");
}

TEST_F(ConnectedDevicesTest, DeviceNumberNamesAConnectedDeviceOrTheCodeIsNotRecorded)
{
    struct Row
    {
        int address;
        std::string deviceNumber;
        bool recorded;
        std::string name;
        std::string number;
    };
    // No number and the number 0 both record the code without a connected device. The other
    // numbers must be in the list of the PCS: 2 is, 3 is not, and the PCS at address 2 has an
    // empty list, so its number 1 is refused too.
    const std::vector<Row> rows = {
        {1, "", true, "", ""},
        {1, "0", true, "", ""},
        {1, "2", true, "String-1B", "2"},
        {1, "3", false, "", ""},
        {2, "1", false, "", ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        RecordOptions options;
        options.address = rows[i].address;
        Device device(LoadFixture(kRtuPcsFile), options);
        RS485DeviceError& error = *device.controller->GetDeviceError();
        const VariableList occurring = {ErrorVariable("E1", 100, "Fault", rows[i].deviceNumber)};
        const VariableList none;
        test::LogCapture capture;
        error.UpdateOperationErrors(*device.controller, 1, &occurring, &none);
        // The same variable is passed twice. A recorded code keeps its one record, but a refused
        // one leaves nothing behind, so it is checked and logged again.
        error.UpdateOperationErrors(*device.controller, 1, &occurring, &none);
        const std::string text = capture.Text();
        const auto errors = error.GetOperationError(1);
        const auto record = errors ? errors->GetRecord("E1:100:Fault") : nullptr;
        EXPECT_EQ(record != nullptr, rows[i].recorded) << "row " << i << " number [" << rows[i].deviceNumber << "]";
        if (record) {
            EXPECT_EQ(record->GetDeviceName(), rows[i].name) << "row " << i;
            EXPECT_EQ(record->GetDeviceNumber(), rows[i].number) << "row " << i;
        } else {
            // Logged at every occurrence.
            const std::string line = "OperationError Error is not enable [E1:100:Fault]";
            const size_t first = text.find(line);
            EXPECT_NE(first, std::string::npos) << "row " << i << "\n" << text;
            EXPECT_NE(text.find(line, first + 1), std::string::npos) << "row " << i << "\n" << text;
            EXPECT_FALSE(error.HasOperationErrors()) << "row " << i;
        }
    }
}

} // namespace
} // namespace test
} // namespace tarn

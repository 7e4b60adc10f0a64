#include "state_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using MissingOperationTest = DeviceStateTest;

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// A condition whose Action named an operation the definition lacks left
// the device without a request for good (no request, so no reply ever set
// up the next operation): it goes on with the sequence, with one Warn.
TEST_F(MissingOperationTest, ADeviceKeepsBeingPolledWhenAConditionNamesAMissingOperation)
{
    struct Row
    {
        std::string what;
        TextEdits edits;
        int action; // of the variant's normal condition (run state 2)
    // (Operation 19 is in no variant.)
        std::vector<int> oControl;
        std::string from;
        // One reply per cycle; the operations asked, in order.
        std::vector<Slot> replies;
        std::string asked;
        int warns;
    };
    const Slot timeout = StatusSlot(0x04);
    const std::vector<Row> rows = {
        {"Logging: a time-out's Action", {Operation1TimeoutAction(19)}, 7, {5, 1}, "Logging",
         {timeout, PcsFrequencyReply(), PcsGood(), PcsFrequencyReply(), timeout, PcsFrequencyReply()},
         "1,2,1,2,1,2", 1},
        {"Logging: a normal reply's Action", {}, 19, {5, 1}, "Logging",
         {PcsAction(), PcsFrequencyReply(), PcsAction(), PcsFrequencyReply()}, "1,2,1,2", 1},
        {"ConnectionErrorCheck: a normal reply's Action", {}, 19, {5, 1}, "ConnectionErrorCheck",
         {PcsAction(), PcsFrequencyReply(), PcsAction()}, "1,2,1", 1},
        {"O-control: a time-out's Action", {AddTimeout(5, false, 19)}, 7, {5, 1}, "OControl",
         {timeout, PcsGood(), PcsGood(), PcsFrequencyReply()}, "5,1,1,2", 1},
        {"O-control: a normal reply's Action", {}, 19, {1, 5}, "OControl",
         {PcsAction(), PcsWriteReply(), PcsGood(), PcsFrequencyReply()}, "1,5,1,2", 1},
        {"O-control: a sequence entry", {}, 7, {5, 19}, "OControl", {PcsWriteReply(), PcsGood(), PcsFrequencyReply()},
         "5,1,2", 1},
        {"Restart, then Logging: the reply's Action", {}, 19, {5, 1}, "Restart",
         {PcsWriteReply(), PcsAction(), PcsFrequencyReply(), PcsAction()}, "7,1,2,1", 1},
        {"GetSerial: a time-out's Action", {AddTimeout(4, true, 19)}, 7, {5, 1}, "GetSerial",
         {timeout, PcsSerialReply(), timeout}, "4,4,4", 1},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.what);
        TempDir dir;
        const auto definition = LoadPcsVariant(dir, row.oControl, true, row.edits, row.action);
        ASSERT_TRUE(definition);
        StateDevice device(definition, StateNamed(row.from));
        // Output control only where the row starts in it.
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(row.from == "OControl", 60));
        if (row.from == "OControl") {
            // Entered as at an access: the sequence starts from its first id.
            device.controller->SetState(RS485DeviceStateLogging::GetInstance());
            ASSERT_TRUE(device.controller->NeedsOControlChange());
            device.controller->ChangeOControlState();
        }
        LogCapture log;
        std::string asked;
        for (const Slot& reply : row.replies) {
            const int id = device.Cycle(reply);
            asked += (asked.empty() ? "" : ",") + std::to_string(id);
        }
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(CountOf(log.Text(), "[WARN] RS485DeviceController [0101] Operation [19] is not in the definition "
                                      "[Tarn Power TP-55K 1.2]"),
                  row.warns)
            << log.Text();
    }
}

// Without an operation 1 the waiting states asked nothing and the device
// was never polled again; they ask the sequence's operation instead.
TEST_F(MissingOperationTest, WaitingStatesWithoutAnOperationOneAskTheSequence)
{
    TempDir dir;
    const std::string measure = "<lggrdev:OperationInfo Mode=\"measure\" OperationId=\"1\">";
    const TextEdits edits = {{measure, "<lggrdev:OperationInfo Mode=\"measure\" OperationId=\"11\">"},
                             {"<lggrdev:OperationId>1</lggrdev:OperationId>\n        <lggrdev:OperationId>2",
                              "<lggrdev:OperationId>11</lggrdev:OperationId>\n        <lggrdev:OperationId>2"}};
    const auto definition = LoadPcsVariant(dir, {5, 11}, true, edits);
    ASSERT_TRUE(definition);
    for (const std::string from : {"WaitingForRecovery", "Restarting", "ConnectionCheck"}) {
        SCOPED_TRACE(from);
        StateDevice device(definition, StateNamed(from));
        LogCapture log;
        EXPECT_EQ(device.Cycle(PcsGood()), 11);
        EXPECT_EQ(CountOf(log.Text(), "Operation [1] is not in the definition"), 1) << log.Text();
        EXPECT_NE(device.Ask(), -1);
    }
}

} // namespace
} // namespace test
} // namespace tarn

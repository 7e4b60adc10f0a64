/*
 * Checks how backward-flow trips move the logger's state and fill the trip history, and how
 * recovery and restore bring the two back in step. A detected trip goes into the history first and
 * foremost, and changes the state only if its kind outranks the current one; recovery closes the
 * open rows and returns to 0, and restore works the state out again from the rows still open. The
 * state manager and the history database are shared instances that outlive a table row, so the
 * table tests reset them before each case. Log lines serve as evidence wherever the state alone
 * can't show which path ran.
 */
#include "rs485/tarnwick_logger_state_manager.h"

#include "common/time_stamp.h"
#include "database/or_history_database.h"
#include "rs485/contact_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using test::ContactTest;
using test::CountingListener;
using test::LogCapture;
using test::OpenTripTypes;

using StateManagerTest = ContactTest;

TarnwickLoggerStateManager* Manager()
{
    return TarnwickLoggerStateManager::GetInstance();
}

// A history row made by hand, for tests that bypass detection. A recoverDate of 0 means the trip
// is still open; any other value here marks it closed.
std::shared_ptr<OvgrRprHistoryData> Row(std::int64_t errorDate, int type, std::int64_t recoverDate = 0)
{
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = errorDate;
    row->error_type = type;
    row->recover_date = recoverDate;
    return row;
}

// Among the kinds 1 to 3 the lower number wins, and state 0 yields to each of them. With state 2,
// trip 3 leaves the state at 2 and logs the low priority, while trip 1 moves it to 1. The losing
// trip still gets its history row.
TEST_F(StateManagerTest, ATripIsRecordedAndWinsOnlyByPriority)
{
    struct Case
    {
        int current;
        int trip;
        int after;
        // The line that must appear; empty: neither a change nor a loss.
        std::string line;
        // Whether listeners are told: true for a winning or repeated trip, false for one that
        // loses on priority.
        bool notified;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, "Backward Flow State changed [0] -> [1]", true},
        {0, 2, 2, "Backward Flow State changed [0] -> [2]", true},
        {0, 3, 3, "Backward Flow State changed [0] -> [3]", true},
        {2, 3, 2, "Priority is low [2] vs [3]", false},
        {1, 2, 1, "Priority is low [1] vs [2]", false},
        {1, 3, 1, "Priority is low [1] vs [3]", false},
        {3, 1, 1, "Backward Flow State changed [3] -> [1]", true},
        {3, 2, 2, "Backward Flow State changed [3] -> [2]", true},
        {2, 1, 1, "Backward Flow State changed [2] -> [1]", true},
        // A repeated trip of the current kind changes nothing but is told again.
        {1, 1, 1, "", true},
        {3, 3, 3, "", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": state " + std::to_string(c.current) + ", trip " +
                     std::to_string(c.trip));
        // Without the reset, the open rows of earlier cases would pile up and OpenTripTypes would
        // hold more than this case's trip.
        ResetBackwardFlow();
        // Sets the start state without a history row, so the only open trip found below is the
        // detected one. The listener and the log come after this step, which keeps the setup out
        // of what they count.
        Manager()->ChangeBackwardFlowState(c.current);
        CountingListener listener;
        LogCapture log;
        Manager()->DetectBackwardFlow(c.trip);
        EXPECT_EQ(c.after, Manager()->GetBackwardFlowState());
        EXPECT_EQ(std::vector<int>{c.trip}, OpenTripTypes()) << "every trip is recorded";
        EXPECT_EQ(c.notified ? 1 : 0, listener.Calls());
        const std::string& text = log.Text();
        EXPECT_NE(std::string::npos, text.find("Input Contact Detect DB insert state:" + std::to_string(c.trip))) << text;
        EXPECT_NE(std::string::npos, text.find("Input Contact Detect Cloud send state:" + std::to_string(c.trip)))
            << text;
        if (!c.line.empty())
            EXPECT_NE(std::string::npos, text.find(c.line)) << text;
        else
            EXPECT_EQ(std::string::npos, text.find("Backward Flow State changed")) << text;
        // The detection line and the listener call go together: a trip that loses on priority must
        // show neither.
        EXPECT_EQ(c.notified, text.find("DetectBackwardFlow [" + std::to_string(c.trip) + "] was detected.") !=
                                  std::string::npos)
            << text;
    }
}

TEST_F(StateManagerTest, StateZeroAndUnknownKindsRecordNothing)
{
    CountingListener listener;
    for (int trip : {0, -1, 4}) {
        LogCapture log;
        Manager()->DetectBackwardFlow(trip);
        EXPECT_EQ(0, Manager()->GetBackwardFlowState()) << trip;
        EXPECT_TRUE(OpenTripTypes().empty()) << trip;
        EXPECT_FALSE(log.Contains("Input Contact Detect")) << trip;
    }
    EXPECT_EQ(0, listener.Calls());
    // A direct change to a state outside the known range is ignored as well, so the state stays 0.
    Manager()->ChangeBackwardFlowState(5);
    EXPECT_EQ(0, Manager()->GetBackwardFlowState());
}

// Two trips in one second (UPR and RPR dropping in one tick): both rows are
// kept, although the history holds one trip per second.
TEST_F(StateManagerTest, TripsInOneSecondAreBothRecorded)
{
    // The second trip outranks the first and the third repeats it, so the state ends at 2 while
    // the history gains three rows.
    Manager()->DetectBackwardFlow(3);
    Manager()->DetectBackwardFlow(2);
    Manager()->DetectBackwardFlow(2);
    EXPECT_EQ(2, Manager()->GetBackwardFlowState());
    std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(rows);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(3, rows[0]->error_type);
    EXPECT_EQ(2, rows[1]->error_type);
    // Strictly rising dates show that trips falling in the same second were given different dates,
    // so none replaced another.
    EXPECT_LT(rows[0]->error_date, rows[1]->error_date);
    EXPECT_LT(rows[1]->error_date, rows[2]->error_date);
    EXPECT_FALSE(rows[0]->sent);
    EXPECT_GE(rows[0]->error_date, TimeStamp::GetEpochTime(TimeStamp::Now()) - 60);
}

TEST_F(StateManagerTest, RecoveryClosesEveryOpenTripOnce)
{
    // Trip 1 takes over from 3, then trip 2 loses to 1 but is recorded, which leaves three open
    // rows for a single recovery to close.
    Manager()->DetectBackwardFlow(3);
    Manager()->DetectBackwardFlow(1);
    Manager()->DetectBackwardFlow(2);
    ASSERT_EQ(1, Manager()->GetBackwardFlowState());
    const std::int64_t before = TimeStamp::GetEpochTime(TimeStamp::Now());
    {
        LogCapture log;
        Manager()->RecoverInputContact();
        EXPECT_TRUE(log.Contains("Backward Flow State changed [1] -> [0]")) << log.Text();
        EXPECT_TRUE(log.Contains("Input Contact Recover DB insert")) << log.Text();
        EXPECT_TRUE(log.Contains("Input Contact Recover Cloud send")) << log.Text();
    }
    EXPECT_EQ(0, Manager()->GetBackwardFlowState());
    EXPECT_TRUE(OpenTripTypes().empty());
    std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows);
    ASSERT_EQ(3u, rows.size());
    // The set folds equal dates together, so a size of 1 means that all three rows carry the same
    // recovery time.
    std::set<std::int64_t> recovered;
    for (const auto& row : rows) {
        recovered.insert(row->recover_date);
        // Closed rows must be marked as not sent.
        EXPECT_FALSE(row->sent);
    }
    ASSERT_EQ(1u, recovered.size()) << "one recovery time for all";
    EXPECT_GE(*recovered.begin(), before);

    // Recovery in state 0 does nothing: an open trip stays open.
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({Row(1000, 2)}));
    // The row was put straight into the database, so the state is still 0 although a trip is open;
    // recovery goes by the state and leaves the row alone.
    LogCapture log;
    Manager()->RecoverInputContact();
    EXPECT_FALSE(log.Contains("Input Contact Recover")) << log.Text();
    EXPECT_EQ(std::vector<int>{2}, OpenTripTypes());
}

TEST_F(StateManagerTest, RestoreTakesTheHighestPriorityOpenTrip)
{
    struct Case
    {
        std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
        int restored;
        // How often the restore moves the state while it goes through the open rows, starting from
        // 0. Rows 3, 2, 3 give 0 to 3 and 3 to 2, and the last 3 loses: two changes.
        int changeLines;
    };
    const std::vector<Case> cases = {
        {{Row(1000, 3), Row(1001, 2), Row(1002, 3)}, 2, 2},
        {{}, 0, 0},
        {{Row(1000, 3)}, 3, 1},
        {{Row(1000, 1), Row(1001, 3)}, 1, 1},
        {{Row(1000, 2), Row(1001, 1), Row(1002, 2)}, 1, 2},
        // Closed trips do not count.
        {{Row(1000, 1, 1500), Row(1001, 3)}, 3, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ResetBackwardFlow();
        // Starting from state 1 shows that restore drops the old state. If it were kept, no row
        // could outrank it, and the empty history would not give 0.
        Manager()->ChangeBackwardFlowState(1);
        ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory(cases[i].rows));
        LogCapture log;
        Manager()->RestoreFromBackwardFlowHistory();
        EXPECT_EQ(cases[i].restored, Manager()->GetBackwardFlowState());
        const std::string& text = log.Text();
        EXPECT_NE(std::string::npos, text.find("Restore Backward flow state [" + std::to_string(cases[i].restored) + "]"))
            << text;
        // Restore writes its own change line, not the one of a detected trip or a recovery.
        EXPECT_EQ(std::string::npos, text.find("Backward Flow State changed")) << text;
        int lines = 0;
        for (size_t at = text.find("RestoreFromBackwardFlowHistory change state:"); at != std::string::npos;
             at = text.find("RestoreFromBackwardFlowHistory change state:", at + 1))
            ++lines;
        EXPECT_EQ(cases[i].changeLines, lines) << text;
    }
    ResetBackwardFlow();
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({Row(1000, 3), Row(1001, 2)}));
    LogCapture log;
    Manager()->RestoreFromBackwardFlowHistory();
    EXPECT_TRUE(log.Contains("RestoreFromBackwardFlowHistory change state:0 <- dbState:3")) << log.Text();
    EXPECT_TRUE(log.Contains("RestoreFromBackwardFlowHistory change state:3 <- dbState:2")) << log.Text();
}

TEST_F(StateManagerTest, TheStateTableFollowsTheState)
{
    // The reference is taken once and must keep following the state through the trips and the
    // recovery below.
    const BackwardFlowStateTable& table = Manager()->GetBackwardFlowStateTable();
    EXPECT_TRUE(table.IsOutputControlAllowed());
    Manager()->DetectBackwardFlow(3);
    EXPECT_TRUE(table.IsPcsCommandState());
    EXPECT_FALSE(table.IsOutputControlAllowed());
    Manager()->DetectBackwardFlow(2);
    EXPECT_FALSE(table.IsPcsCommandState()) << "in state 2 a PCS waits for recovery";
    Manager()->RecoverInputContact();
    EXPECT_TRUE(table.IsPcsCommandState());
    EXPECT_TRUE(table.IsOutputControlAllowed());
}

// A recovery on a channel worker while trips are detected: each runs whole,
// so a trip is either closed by the recovery or leaves the state set.
TEST_F(StateManagerTest, DetectionsAndRecoveriesOnTwoThreadsStayConsistent)
{
    CountingListener listener;
    std::atomic<bool> done{false};
    std::thread recoverer([&] {
        while (!done.load()) {
            Manager()->RecoverInputContact();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The kinds run through 1, 2, 3 in turn, so both winning and losing trips meet the
        // recoveries.
        Manager()->DetectBackwardFlow(1 + i % 3);
        (void)Manager()->GetBackwardFlowStateTable().IsPcsCommandState();
    }
    done.store(true);
    // Joined before the checks, since a recovery between reading the open trips and reading the
    // state would make the two disagree.
    recoverer.join();
    const bool open = !OpenTripTypes().empty();
    // Open rows and a nonzero state must go together, whichever call came last.
    EXPECT_EQ(open, Manager()->GetBackwardFlowState() != 0);
    Manager()->RecoverInputContact();
    EXPECT_EQ(0, Manager()->GetBackwardFlowState());
    EXPECT_TRUE(OpenTripTypes().empty());
    std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows);
    EXPECT_EQ(100u, rows.size()) << "200 rows, the read returns the newest 100";
}

} // namespace
} // namespace tarn

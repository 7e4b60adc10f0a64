/*
 * Drives the two history senders, one for output control and one for relay trips, against the fake
 * cloud and real SQLite stores. The fixture points the settings at the fake cloud, installs the
 * reader of the control flag and empties the stores. A test then inserts rows, triggers a send
 * that runs in the background, and waits for it to go idle before it looks at requests, sent marks
 * or log lines. The cloud's request list keeps growing, so a check starts from the count taken
 * just before the trigger.
 */
#include "cloud/oc_history_send_manager.h"
#include "cloud/or_history_send_manager.h"

#include "cloud/sender_test_support.h"
#include "support/test_support.h"

#include <Poco/Event.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;

class HistorySendManagerTest : public FakeCloudSuite
{
protected:
    void SetUp() override
    {
        cloud_->ClearRules();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        // The reader is static and outlives this object while holding its address, so TearDown has
        // to take it out again.
        OCHistorySendManager::SetControlEnabledReader([this] { return enabled_.load(); });
        EmptyStores();
        // Read once, so that the row times of a test keep fixed distances however long the test
        // runs.
        now_ = TimeStamp::GetEpochTime(TimeStamp::Now());
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, or a later send would read enabled_ of a
        // dead object.
        OCHistorySendManager::SetControlEnabledReader(nullptr);
        cloud_->ClearRules();
        EmptyStores();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    void AddOcRows(int count)
    {
        // One row a minute going back from now_, starting at now_ - 60. The remainder keeps the
        // second argument between 0 and 100, so row 101 starts again at 0.
        OutputControlHistoryDataList rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(OcRow(now_ - 60 * (i + 1), i % 101));
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory(rows));
    }
    void AddOrRows(int count)
    {
        // The second argument runs through 1, 2, 3. Even rows get a second time 50 seconds after
        // the first: for i = 0 these are now_ - 60 and now_ - 10. Odd rows carry 0 in its place.
        OvgrRprHistoryDataList rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(OrRow(now_ - 60 * (i + 1), 1 + i % 3, i % 2 == 0 ? now_ - 60 * i - 10 : 0));
        ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory(rows));
    }

    std::vector<FakeCloud::Recorded> RequestsSince(std::size_t from)
    {
        // Copies the list first, so both iterators belong to one vector. The value of from must
        // not exceed the list's size, which holds for a count taken earlier in the same test.
        std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        return std::vector<FakeCloud::Recorded>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }

    // Atomic because the reader may be called from a send's thread while the test sets the flag.
    std::atomic<bool> enabled_{true};
    std::int64_t now_ = 0;
};

TEST_F(HistorySendManagerTest, ATriggerSendsTheUnsentRowsInPortionsAndMarksWhatWasDelivered)
{
    enum class Sender { OC, OR };
    const std::string ocNotFound = "[DEBUG] OCHistorySendManager Send history data not found.";
    const std::string ocSuccess = "[DEBUG] OCHistorySendManager Send history list Success";
    const std::string ocFailed = "[ERROR] OCHistorySendManager Send History failed. [0]";
    const std::string orNotFound = "[DEBUG] ORHistorySendManager Send OVGR RPR UPR history data not found.";
    const std::string orSuccess = "[DEBUG] ORHistorySendManager Send OVGR RPR UPR history list Success";
    const std::string orFailed = "[ERROR] ORHistorySendManager Send OVGR RPR UPR History failed. [0]";
    // The number at the end is the portion size, 1000 rows here and 100 for relay trips. The two
    // blanks belong to the text that is matched.
    const std::string ocFirst = "[DEBUG] OCHistorySendManager Send history list latest  1000";
    const std::string orFirst = "[DEBUG] ORHistorySendManager Send OVGR RPR UPR history list latest  100";
    struct Case
    {
        const char* name;
        Sender sender;
        int rows;
        bool refused;              // the cloud answers FAILURE
        bool ids;                  // false: cloud state 3
        bool enabled;              // self-consumption control
        // An empty list means that no request of the sender's command may arrive at all.
        std::vector<std::size_t> requests; // records per request
        int marked;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // A portion that is not full ends the send: 300 of 1000 rows go in one request and "Success"
    // is logged. A full one leads to another read, so 1000 rows give one request, then an empty
    // read that logs "not found" and no "Success". A refused request leaves its rows unmarked. In
    // cloud state 3 neither sender gets as far as its first log line. The control flag stops
    // output control only: the last row still delivers its five relay trips.
    const std::vector<Case> cases = {
        {"no output-control row", Sender::OC, 0, false, true, true, {}, 0, {ocFirst, ocNotFound}, {ocSuccess}},
        {"300 output-control rows", Sender::OC, 300, false, true, true, {300}, 300, {ocSuccess}, {ocNotFound}},
        {"1000 output-control rows: a full portion, then an empty one", Sender::OC, 1000, false, true, true, {1000},
         1000, {ocNotFound}, {ocSuccess}},
        {"refused", Sender::OC, 5, true, true, true, {5}, 0, {ocFailed}, {ocSuccess}},
        {"cloud state 3", Sender::OC, 5, false, false, true, {}, 0, {}, {ocFirst}},
        {"control disabled", Sender::OC, 5, false, true, false, {}, 0, {}, {ocFirst}},
        {"no relay-trip row", Sender::OR, 0, false, true, true, {}, 0, {orFirst, orNotFound}, {orSuccess}},
        {"30 relay-trip rows", Sender::OR, 30, false, true, true, {30}, 30, {orSuccess}, {orNotFound}},
        {"100 relay-trip rows", Sender::OR, 100, false, true, true, {100}, 100, {orNotFound}, {orSuccess}},
        {"relay trips refused", Sender::OR, 5, true, true, true, {5}, 0, {orFailed}, {orSuccess}},
        {"relay trips, cloud state 3", Sender::OR, 5, false, false, true, {}, 0, {}, {orFirst}},
        {"relay trips, control disabled", Sender::OR, 5, false, true, false, {5}, 5, {orSuccess}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStores();
        cloud_->ClearRules();
        // Loaded anew for each case, since the ids decide the cloud state and the case before may
        // have left them out.
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl(), c.ids)));
        enabled_ = c.enabled;
        const bool oc = c.sender == Sender::OC;
        oc ? AddOcRows(c.rows) : AddOrRows(c.rows);
        const std::string command = oc ? "UpdateOutputControlHistory" : "UpdateOvgrUprRprHistory";
        if (c.refused)
            cloud_->SetRule(command, CloudRule(Action::Failure));
        // Taken after the setup and before the trigger, so the requests of earlier cases stay out
        // of the comparison.
        const std::size_t before = cloud_->GetRequests().size();
        std::string text;
        {
            TestOCSender ocSender;
            TestORSender orSender;
            LogCapture log;
            if (oc)
                ocSender.SendOutputControlHistoryToCloud(true);
            else
                orSender.SendOvgrRprHistoryToCloud(true);
            // The sends log and mark rows in the background, so the log, the requests and the
            // store are settled only once both senders are idle. The sender that got no trigger is
            // idle from the start.
            EXPECT_TRUE(ocSender.WaitForIdle(30000));
            EXPECT_TRUE(orSender.WaitForIdle(30000));
            text = log.Text();
        }
        EXPECT_EQ(c.requests, RecordCounts(RequestsSince(before), command));
        const std::string file = oc ? OcFile() : OrFile();
        const std::string table = oc ? "output_control_history" : "ovgr_rpr_history";
        // A case without rows wrote nothing to the store, so there are no marks to count.
        if (c.rows > 0) {
            EXPECT_EQ(std::to_string(c.marked), Sqlite(file, "SELECT COUNT(*) FROM " + table + " WHERE sent = 1"));
        }
        for (const std::string& line : c.lines)
            EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
        for (const std::string& line : c.absent)
            EXPECT_EQ(std::string::npos, text.find(line)) << line << "\n" << text;
    }
}

TEST_F(HistorySendManagerTest, TheRecordsCarryTheRowsAsStored)
{
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({OrRow(now_ - 120, 2, now_ - 60), OrRow(now_ - 30, 3)}));
    const std::size_t before = cloud_->GetRequests().size();
    TestORSender sender;
    // Called directly and not through the trigger: the requests are read on the next lines without
    // a wait, so the send must be over when the call returns.
    sender.SendOvgrRprHistory(true);
    // The key is first time, second time and number. The row inserted without a second time must
    // arrive with that field empty, hence the two bars in a row. A multiset would also show a row
    // delivered twice.
    const std::multiset<std::string> expected = {Compact(now_ - 120) + "|" + Compact(now_ - 60) + "|2",
                                                 Compact(now_ - 30) + "||3"};
    EXPECT_EQ(expected, RecordedRowKeys(RequestsSince(before), "UpdateOvgrUprRprHistory"));
}

// Triggers in quick succession started overlapping sends, each reading and
// marking the same rows.
TEST_F(HistorySendManagerTest, ATriggerDuringASendRunsOneMoreSendAfterItNeverBeside)
{
    AddOcRows(3);
    TestOCSender sender;
    // Holds the send in the middle, so that the triggers below are sure to fall inside it.
    sender.probe.hold = true;
    const std::size_t before = cloud_->GetRequests().size();
    sender.SendOutputControlHistoryToCloud(true);
    // Without this wait the first send might not have read its rows yet and could pick up the new
    // one as well.
    ASSERT_TRUE(sender.probe.entered.tryWait(30000));
    // A new rate while the first send is out, and two more triggers.
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({OcRow(now_, 77)}));
    sender.SendOutputControlHistoryToCloud(true);
    sender.SendOutputControlHistoryToCloud(true);
    EXPECT_TRUE(sender.IsSending());
    // Cleared before the release, otherwise the follow-up send would stop at the hold too.
    sender.probe.hold = false;
    sender.probe.release.set();
    ASSERT_TRUE(sender.WaitForIdle(30000));

    // Three triggers make two sends: the two that came during the first are merged into one that
    // runs after it.
    EXPECT_EQ(2, sender.probe.calls.load());
    EXPECT_EQ(1, sender.probe.mostInFlight.load());
    // The held send had read its three rows before the fourth was inserted, so the follow-up send
    // carries just that one.
    EXPECT_EQ((std::vector<std::size_t>{3, 1}), RecordCounts(RequestsSince(before), "UpdateOutputControlHistory"));
    EXPECT_EQ("4", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 1"));
    // The count goes by triggers, not by sends, so the merged ones are in it.
    EXPECT_EQ(3, sender.GetTriggerCount());

    // The ended send's thread is reaped by the next start.
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({OcRow(now_ + 1, 78)}));
    sender.SendOutputControlHistoryToCloud(true);
    EXPECT_TRUE(sender.WaitForIdle(30000));
    EXPECT_EQ(3, sender.probe.calls.load());
}

TEST_F(HistorySendManagerTest, AnErrorDuringTheSendIsLoggedAndTheNextTriggerSendsAgain)
{
    AddOrRows(2);
    TestORSender sender;
    sender.probe.fail = true;
    {
        LogCapture log;
        sender.SendOvgrRprHistoryToCloud(true);
        ASSERT_TRUE(sender.WaitForIdle(30000));
        // The error text follows "failed." without a blank, and the match depends on that.
        EXPECT_TRUE(log.Contains("[ERROR] ORHistorySendManager SendDataProc failed.I/O error: link lost")) << log.Text();
    }
    // Nothing was delivered, so the rows must stay unsent for the next trigger to find.
    EXPECT_EQ("0", Sqlite(OrFile(), "SELECT COUNT(*) FROM ovgr_rpr_history WHERE sent = 1"));
    sender.probe.fail = false;
    // The same sender object is used again: the error must not leave it looking busy, or this
    // trigger would start nothing.
    sender.SendOvgrRprHistoryToCloud(true);
    ASSERT_TRUE(sender.WaitForIdle(30000));
    EXPECT_EQ("2", Sqlite(OrFile(), "SELECT COUNT(*) FROM ovgr_rpr_history WHERE sent = 1"));
}

TEST_F(HistorySendManagerTest, WithoutAnInstalledReaderTheControlCountsAsDisabled)
{
    OCHistorySendManager::SetControlEnabledReader(nullptr);
    AddOcRows(2);
    TestOCSender sender;
    sender.SendOutputControlHistoryToCloud(true);
    // Checked without a wait, because the trigger must be turned down before any send starts. It
    // is counted all the same.
    EXPECT_FALSE(sender.IsSending());
    EXPECT_EQ(1, sender.GetTriggerCount());
    EXPECT_EQ("0", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 1"));
}

} // namespace
} // namespace test
} // namespace tarn

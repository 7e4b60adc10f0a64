#include "cloud/sender_test_support.h"
#include "cloud/server_send_command_request.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;

// The cloud is away while data is stored, and comes back on the same port.
class StoreAndForwardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServerSendCommandRequest::SetPauseForTest(0);
        ASSERT_TRUE(StartCloud(0));
        port_ = cloud_->GetPort();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        cloud_->Stop();
        cloud_.reset();
        OCHistorySendManager::SetControlEnabledReader([] { return true; });
        EmptyStores();
        now_ = TimeStamp::GetEpochTime(TimeStamp::Now());
    }
    void TearDown() override
    {
        OCHistorySendManager::SetControlEnabledReader(nullptr);
        EmptyStores();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        cloud_.reset();
        ServerSendCommandRequest::SetPauseForTest(100);
    }

    bool StartCloud(int port)
    {
        FakeCloud::Options options;
        options.port = port;
        cloud_ = std::make_unique<FakeCloud>(options);
        return cloud_->Start();
    }

    // One send of each sender, to its end.
    void SendAll()
    {
        controller_.SendSummaryLog();
        ocSender_.SendOutputControlHistoryToCloud(true);
        orSender_.SendOvgrRprHistoryToCloud(true);
        ASSERT_TRUE(ocSender_.WaitForIdle(30000));
        ASSERT_TRUE(orSender_.WaitForIdle(30000));
    }

    std::set<std::string> SummaryKeys(int sent) { return StoredKeys(files_, sent); }

    // "date|recover_date|value" of the history rows, as the records carry
    // them.
    std::multiset<std::string> OcKeys(const std::string& where)
    {
        return Lines(Sqlite(OcFile(), "SELECT date, rate FROM output_control_history" + where), [](const auto& f) {
            return Compact(std::stoll(f[0])) + "||" + f[1];
        });
    }
    std::multiset<std::string> OrKeys(const std::string& where)
    {
        return Lines(Sqlite(OrFile(), "SELECT error_date, IFNULL(recover_date, 0), error_type FROM ovgr_rpr_history" +
                                          where),
                     [](const auto& f) {
                         const long long recovered = std::stoll(f[1]);
                         return Compact(std::stoll(f[0])) + "|" + (recovered > 0 ? Compact(recovered) : "") + "|" +
                                f[2];
                     });
    }

    template <typename Make>
    static std::multiset<std::string> Lines(const std::string& rows, Make make)
    {
        std::multiset<std::string> keys;
        std::vector<std::string> fields(1);
        for (char c : rows + "\n") {
            if (c == '|') {
                fields.emplace_back();
            } else if (c == '\n') {
                if (fields.size() > 1)
                    keys.insert(make(fields));
                fields.assign(1, std::string());
            } else {
                fields.back() += c;
            }
        }
        return keys;
    }

    static bool Includes(const std::multiset<std::string>& all, const std::multiset<std::string>& some)
    {
        for (const std::string& key : some) {
            if (all.count(key) == 0)
                return false;
        }
        return true;
    }

    std::unique_ptr<FakeCloud> cloud_;
    int port_ = 0;
    std::int64_t now_ = 0;
    TestController controller_;
    TestOCSender ocSender_;
    TestORSender orSender_;
    std::vector<std::string> files_;
};

TEST_F(StoreAndForwardTest, WhatIsStoredWhileTheCloudIsAwayIsDeliveredOnceItIsBackAndOnlyThatIsMarked)
{
    // Rows over several periods, older ones before the send window and some
    // in it; rate changes; a trip that opens and closes and one that opens.
    std::vector<TimeStamp> times;
    for (int minutes : {-60, -55, -50, -45, -40, -35, -30, -15, -10, -5})
        times.push_back(MinutesFromNow(minutes));
    for (const TimeStamp& time : times)
        files_.push_back(DayFile(time));
    const std::set<std::string> rows = WriteRows(times);
    controller_.SetLastSendTime(MinutesFromNow(-20));
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory(
        {OcRow(now_ - 600, 100), OcRow(now_ - 300, 60), OcRow(now_ - 120, 40)}));
    ORHistoryDatabase* trips = ORHistoryDatabase::GetInstance();
    ASSERT_TRUE(trips->InsertOvgrRprHistory({OrRow(now_ - 900, 1)}));
    trips->UpdateRecoverDateAndSentFlag(std::make_shared<TimeStamp>(Poco::Timestamp::fromEpochTime(now_ - 800)), false);
    ASSERT_TRUE(trips->InsertOvgrRprHistory({OrRow(now_ - 200, 2)}));

    // The cloud is away: every send fails and every row stays unsent.
    {
        LogCapture log;
        SendAll();
        const std::string text = log.Text();
        for (const char* line : {"[WARN] ServerSendCommandRequest dataSend failed. [",
                                 "[WARN] SendSummaryLogController Send summary data failed.",
                                 "[ERROR] OCHistorySendManager Send History failed. [0]",
                                 "[ERROR] ORHistorySendManager Send OVGR RPR UPR History failed. [0]"})
            EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
    }
    EXPECT_EQ(std::vector<int>{SendRequestResult::kStatusSendFailed}, controller_.statuses);
    EXPECT_EQ(std::vector<int>{SendRequestResult::kStatusSendFailed}, ocSender_.probe.statuses);
    EXPECT_EQ(std::vector<int>{SendRequestResult::kStatusSendFailed}, orSender_.probe.statuses);
    EXPECT_EQ(rows, SummaryKeys(0));
    EXPECT_EQ("0", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 1"));
    EXPECT_EQ("0", Sqlite(OrFile(), "SELECT COUNT(*) FROM ovgr_rpr_history WHERE sent = 1"));

    // Back on the same port. While the first uploads are out, a cached row
    // is flushed, a row is replaced with a new value and the open trip
    // recovers: those are not what was sent, and stay unsent.
    ASSERT_TRUE(StartCloud(port_));
    const TimeStamp late = MinutesFromNow(-3);
    files_.push_back(DayFile(late));
    std::set<std::string> changed;
    bool summaryChanged = false;
    bool tripRecovered = false;
    controller_.afterExchange = [&] {
        if (summaryChanged)
            return;
        summaryChanged = true;
        changed = WriteRows({late});
        // (Logging started again inside that period.)
        SummaryDatabase::GetInstance()->AllowRewrite(times.back());
        const std::set<std::string> replaced = WriteRows({times.back()}, "111202", 99.0);
        changed.insert(replaced.begin(), replaced.end());
    };
    orSender_.probe.after = [&] {
        if (tripRecovered)
            return;
        tripRecovered = true;
        ORHistoryDatabase::GetInstance()->UpdateRecoverDateAndSentFlag(
            std::make_shared<TimeStamp>(Poco::Timestamp::fromEpochTime(now_ - 100)), false);
    };
    SendAll();
    EXPECT_EQ(changed, SummaryKeys(0));
    EXPECT_EQ(2u, changed.size());
    EXPECT_EQ("3", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 1"));
    EXPECT_EQ((std::multiset<std::string>{Compact(now_ - 200) + "|" + Compact(now_ - 100) + "|2"}),
              OrKeys(" WHERE sent = 0"));

    // The cloud takes a request and its reply is lost: the rows stay unsent
    // and go again (a duplicate, not a loss).
    cloud_->SetRule("ReceiveLog", CloudRule(Action::Drop));
    const std::size_t taken = cloud_->GetRequests().size();
    controller_.SendSummaryLog();
    EXPECT_EQ(taken + 1, cloud_->GetRequests().size());
    EXPECT_EQ(changed, SummaryKeys(0));
    cloud_->ClearRules();

    SendAll();
    EXPECT_TRUE(SummaryKeys(0).empty());
    EXPECT_EQ("0", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 0"));
    EXPECT_EQ("0", Sqlite(OrFile(), "SELECT COUNT(*) FROM ovgr_rpr_history WHERE sent = 0"));

    // Every stored row, as stored now, is in the cloud's records, and
    // nothing is marked that the cloud did not receive so.
    const std::vector<FakeCloud::Recorded> recorded = cloud_->GetRequests();
    const std::multiset<std::string> logs = RecordedRowKeys(recorded, "ReceiveLog");
    const std::set<std::string> stored = SummaryKeys(1);
    EXPECT_TRUE(Includes(logs, std::multiset<std::string>(stored.begin(), stored.end())));
    std::set<std::string> all = rows;
    all.insert(changed.begin(), changed.end());
    EXPECT_EQ(all, stored);
    // The late row went with the dropped upload and again; the replaced row
    // first with its old value, then twice with the new one.
    EXPECT_EQ(2u, logs.count(RowKey("010101111202", late.ToDateTimeString())));
    EXPECT_EQ(3u, logs.count(RowKey("010101111202", times.back().ToDateTimeString())));

    EXPECT_TRUE(Includes(RecordedRowKeys(recorded, "UpdateOutputControlHistory"), OcKeys(" WHERE sent = 1")));
    EXPECT_EQ(3u, OcKeys(" WHERE sent = 1").size());
    const std::multiset<std::string> tripRecords = RecordedRowKeys(recorded, "UpdateOvgrUprRprHistory");
    EXPECT_TRUE(Includes(tripRecords, OrKeys(" WHERE sent = 1")));
    EXPECT_EQ(2u, OrKeys(" WHERE sent = 1").size());
    // The trip went open first, then with its recovery.
    EXPECT_EQ(1u, tripRecords.count(Compact(now_ - 200) + "||2"));
    EXPECT_EQ(1u, tripRecords.count(Compact(now_ - 200) + "|" + Compact(now_ - 100) + "|2"));
}

} // namespace
} // namespace test
} // namespace tarn

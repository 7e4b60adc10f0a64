/*
 * Plays an outage through: a day of summary rows is stored while the fake cloud is stopped, one
 * send fails, the cloud returns on its old port and a second send must deliver the whole backlog.
 * The fixture wires the process-wide summary sender to a job channel of its own and starts a local
 * command server beside it. A background thread questions that server during both sends, so a
 * catch-up that blocks commands shows up as failures. Delivery is judged from two sides, the sent
 * marks in the day files and the requests the cloud recorded.
 */
#include "app/runtime/channel.h"
#include "cloud/sender_test_support.h"
#include "cloud/server_send_manager.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

constexpr int kPeriods = 288; // a day of five-minute periods
// 288 * 40 gives 11520 rows, more than two requests of 5000 can hold, so the catch-up has to
// split.
constexpr int kItems = 40;    // measured items per period

// Asks the command port, one request after the other, until told to stop: a
// command that waits for the cloud pipeline, then a maintenance page. Keeps
// the slowest answer and every failure to answer.
class CommandPortPoller
{
public:
    explicit CommandPortPoller(Poco::UInt16 port) : port_(port), thread_([this] { Run(); }) {}
    // Joins even when a failed ASSERT leaves the test early; destroying a thread that is still
    // joinable would end the process.
    ~CommandPortPoller() { Stop(); }

    // May run twice, from the test and from the destructor. The flag is read only between rounds,
    // so the join waits for both requests of the current round.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int Answers() const { return answers_.load(); }
    int Failures() const { return failures_.load(); }
    // The slowest command (waits for the cloud pipeline) and page.
    long SlowestCommandMs() const { return slowestMs_[0].load(); }
    long SlowestPageMs() const { return slowestMs_[1].load(); }

private:
    void Run()
    {
        const std::string relocate = "<?xml version=\"1.0\"?><commandRequest id=\"9\"><command>DeviceChangeForLogger"
                                     "</command><requestData><l x=\"1\">4;3</l></requestData></commandRequest>";
        while (!stop_) {
            Ask(0, [&] { return Post(port_, relocate).body.find("<commandResponse") != std::string::npos; });
            // The first argument of Ask picks the slot in slowestMs_: 0 for the command, 1 for the
            // page.
            Ask(1, [&] { return Get(port_, "/GetLog").body == "SUCCESS\n"; });
        }
    }
    template <typename Request>
    void Ask(int kind, Request request)
    {
        const auto start = std::chrono::steady_clock::now();
        bool answered = false;
        // An exception leaving the thread would end the process, so a refused or broken connection
        // counts as a failure instead.
        try {
            answered = request();
        } catch (const std::exception&) {
        }
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        // Failures are not timed; the slowest figures cover answered requests only.
        if (!answered) {
            ++failures_;
            return;
        }
        ++answers_;
        std::atomic<long>& kept = slowestMs_[kind];
        long slowest = kept.load();
        // A failed exchange reloads slowest, so the loop ends once the kept value is at least ms:
        // with 40 kept, 70 replaces it and 30 leaves it.
        while (ms > slowest && !kept.compare_exchange_weak(slowest, ms)) {
        }
    }

    Poco::UInt16 port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answers_{0};
    std::atomic<int> failures_{0};
    std::atomic<long> slowestMs_[2] = {{0}, {0}};
    // Declared last, because the thread starts in the constructor and reads the members above at
    // once.
    std::thread thread_;
};

// The cloud is away for a day of summary rows, then back on the same port:
// the real summary sender, the cloud pipeline and the local command server.
class SummaryCatchUpEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logger_ = LoggerSettingXmlManager::GetInstance();
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, "0"));
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingSummaryCloudSendInterval, "10"));
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000"));
        // Port 0 lets the system choose a free port. It is kept in port_, since the settings
        // loaded below hold this URL and the restarted cloud must answer there.
        ASSERT_TRUE(StartCloud(0));
        port_ = cloud_->GetPort();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        EmptyStores();
        jobs_ = std::make_unique<Channel>(1);
        jobs_->Start();
        sender_ = &ServerSendManager::GetInstance()->GetSummaryLogSender();
        ServerSendManager::GetInstance()->SetJobQueue([this](Request::Ptr job) { jobs_->Enqueue(std::move(job)); });
        server_.Start();
        ASSERT_TRUE(server_.IsRunning());
    }
    void TearDown() override
    {
        server_.Stop();
        // The queue function uses jobs_, so it is taken away from the sender before the channel is
        // destroyed.
        ServerSendManager::GetInstance()->SetJobQueue(nullptr);
        jobs_.reset();
        logger_->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, "120");
        EmptyStores();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        cloud_.reset();
    }

    bool StartCloud(int port)
    {
        FakeCloud::Options options;
        options.port = port;
        cloud_ = std::make_unique<FakeCloud>(options);
        return cloud_->Start();
    }

    // A day of rows, the newest five minutes ago; their keys.
    std::set<std::string> SeedDay()
    {
        SummaryDatabase* store = SummaryDatabase::GetInstance();
        const TimeStamp newest = MinutesFromNow(-5);
        std::set<std::string> keys;
        for (int period = 0; period < kPeriods; ++period) {
            // Poco counts in microseconds, which needs 64 bits: the oldest period lies 287 * 300 *
            // 1000000 = 86100000000 back, or 23 h 55 min.
            const TimeStamp time(newest.GetTimestamp() -
                                 static_cast<Poco::Timestamp::TimeDiff>(period) * 300 * Poco::Timestamp::resolution());
            // The span can cross midnight, so the rows may fall into more than one day file; the
            // set keeps each name once.
            files_.insert(DayFile(time));
            for (int item = 0; item < kItems; ++item) {
                // Starting at 10 keeps every id the same length, 111210 to 111249.
                const std::string valueId = "1112" + std::to_string(10 + item);
                EXPECT_TRUE(store->AddCacheLogData(time, "0101", "01", valueId, 2, 3, 1, period * 10.0 + item));
                keys.insert(RowKey("010101" + valueId, time.ToDateTimeString()));
            }
        }
        store->EndSummary(TimeStamp(), true);
        // Stored reads the day files, so no row may be left in the cache.
        EXPECT_EQ(0u, store->GetCacheCount());
        return keys;
    }

    // Looks only into the files SeedDay noted, so it finds nothing before that call.
    std::set<std::string> Stored(int sent) { return StoredKeys(std::vector<std::string>(files_.begin(), files_.end()), sent); }

    LoggerSettingXmlManager* logger_ = nullptr;
    std::unique_ptr<FakeCloud> cloud_;
    int port_ = 0;
    std::unique_ptr<Channel> jobs_;
    SendSummaryLogController* sender_ = nullptr;
    LoggerServer server_{0};
    std::set<std::string> files_;
};

// After an outage the first upload carried every row since the last success
// in one request, which grows with the outage.
TEST_F(SummaryCatchUpEndToEnd, ADayOfRowsArrivesOnceInBoundedRequestsInTimeOrderWhileTheCommandPortAnswers)
{
    const std::set<std::string> rows = SeedDay();
    // Two rows with the same key would make the set smaller and hide a loss later.
    ASSERT_EQ(static_cast<std::size_t>(kPeriods * kItems), rows.size());
    // The last success is set far later than most rows, yet all of them are expected to arrive.
    sender_->SetLastSendTime(MinutesFromNow(-10));
    cloud_->Stop();

    CommandPortPoller poller(server_.GetPort());
    // Away: the send fails and every row stays unsent.
    {
        LogCapture log;
        sender_->RequestSend();
        ASSERT_TRUE(WaitFor([&] { return !sender_->IsBusy(); }, 120));
        EXPECT_TRUE(log.Contains("[WARN] SendSummaryLogController Send summary data failed.")) << log.Text();
    }
    EXPECT_EQ(rows, Stored(0));

    // Back on the same port.
    ASSERT_TRUE(StartCloud(port_));
    const auto back = std::chrono::steady_clock::now();
    sender_->RequestSend();
    ASSERT_TRUE(WaitFor([&] { return !sender_->IsBusy(); }, 240));
    // Taken before the poller is stopped, so waiting for its last round does not lengthen the
    // figure.
    const auto done = std::chrono::steady_clock::now();
    poller.Stop();

    EXPECT_EQ(rows, Stored(1));
    const std::vector<FakeCloud::Recorded> recorded = cloud_->GetRequests();
    const std::vector<std::size_t> counts = RecordCounts(recorded, "ReceiveLog");
    // Without a request the loop below would check nothing and pass.
    ASSERT_FALSE(counts.empty());
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_LE(counts[i], 5000u) << "request " << i;
    // A multiset, so that a row delivered twice fails the comparison.
    const std::multiset<std::string> delivered = RecordedRowKeys(recorded, "ReceiveLog");
    EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), delivered);
    ExpectOldestFirstOverRequests(recorded, "ReceiveLog");
    // No failures would also be true of a poller that never got to ask.
    EXPECT_GT(poller.Answers(), 0);
    EXPECT_EQ(0, poller.Failures());

    // Figures of the run, for the record; nothing here is timed.
    std::string sizes;
    for (std::size_t count : counts)
        sizes += (sizes.empty() ? "" : ",") + std::to_string(count);
    std::cout << "catch-up: " << rows.size() << " rows in " << counts.size() << " requests [" << sizes << "], "
              << std::chrono::duration_cast<std::chrono::milliseconds>(done - back).count()
              << " ms from the cloud's return to the last row marked; command port: " << poller.Answers()
              << " answers, slowest command " << poller.SlowestCommandMs() << " ms, slowest page "
              << poller.SlowestPageMs() << " ms" << std::endl;
}

} // namespace
} // namespace test
} // namespace tarn

#include "acquisition/logger_job_queue.h"

#include "acquisition/error_data_resending_manager.h"
#include "acquisition/error_manager.h"
#include "acquisition/error_report_test_support.h"
#include "acquisition/status_code_manager.h"
#include "support/test_support.h"

#include <Poco/Event.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;

class LoggerJobQueueTest : public ErrorReportSuite
{
};

class Resender : public ErrorDataResendingManager
{
public:
    Resender() = default;
};

// Counts how often it ran or was cancelled.
class ProbeRequest : public Request
{
public:
    explicit ProbeRequest(std::atomic<int>& runs) : runs_(runs) {}
    void Execute() override { ++runs_; }
    void Cancel() override { ++runs_; }

private:
    std::atomic<int>& runs_;
};

// Each error event queued its cloud send without limit: while the cloud did
// not answer, a burst grew the memory without end and held the summary send
// back behind it on the one worker.
TEST_F(LoggerJobQueueTest, ABurstWhileTheCloudHangsQueuesAtMostTheCapAndTheResenderDeliversEveryRow)
{
    constexpr int kEvents = 300;
    const std::string day = "2022-10-01";
    // The worker hangs in an exchange, as with a cloud that never answers;
    // the sends queued behind it are refused once they run.
    Poco::Event released;
    queue_->Enqueue(new FunctionRequest([&released] { released.wait(); }));
    cloud_->SetRule("ReceiveError", CloudRule(Action::Failure));

    std::size_t most = 0;
    std::string text;
    {
        LogCapture log(2);
        for (int i = 0; i < kEvents; ++i) {
            const TimeStamp time(At(day + " 10:00:00").GetTimestamp() + i * Poco::Timestamp::resolution());
            if (i % 10 == 0)
                StatusCodeManager::GetInstance()->SetStatusCode("0109", "S" + std::to_string(i),
                                                               std::make_shared<TimeStamp>(time));
            else
                ErrorManager::GetInstance()->ErrorDetect(time, "2", "0101", "E" + std::to_string(i), "", "", 0, "PCS",
                                                         "1");
            most = std::max(most, LoggerJobQueue::GetQueuedCount());
        }
        text = log.Text();
    }
    EXPECT_EQ(LoggerJobQueue::kMaxQueuedJobs, most);
    EXPECT_EQ(static_cast<int>(LoggerJobQueue::kMaxQueuedJobs), jobs_.load());
    EXPECT_EQ(1u, Count(text, "[WARN] LoggerJobQueue Job queue full, sends left to the error resender. [32]")) << text;
    // Every event is in the status log, unsent.
    const std::string file = DayFile("20221001");
    EXPECT_EQ(std::to_string(kEvents) + "|0", Sqlite(file, "SELECT COUNT(*), SUM(sent) FROM status_log"));

    {
        LogCapture log(1);
        released.set();
        ASSERT_TRUE(Drain());
        EXPECT_TRUE(log.Contains("[INFO] LoggerJobQueue Job queue drained; sends dropped while full [" +
                                 std::to_string(kEvents - LoggerJobQueue::kMaxQueuedJobs) + "]"))
            << log.Text();
    }
    EXPECT_EQ(0u, LoggerJobQueue::GetQueuedCount());
    EXPECT_EQ("0", Sqlite(file, "SELECT SUM(sent) FROM status_log"));

    // Once the cloud answers, the resender delivers them all.
    cloud_->ClearRules();
    const std::size_t before = cloud_->GetRequests().size();
    Resender resender;
    for (int pass = 0; pass < 3 && Sqlite(file, "SELECT COUNT(*) FROM status_log WHERE sent = 0") != "0"; ++pass)
        resender.SendUnsentErrorData(At(day + " 12:00:00"));
    EXPECT_EQ("0", Sqlite(file, "SELECT COUNT(*) FROM status_log WHERE sent = 0"));
    std::size_t records = 0;
    for (const std::string& body : Bodies("ReceiveError", before))
        records += Count(body, "<e ");
    EXPECT_EQ(static_cast<std::size_t>(kEvents), records);
}

// A job leaves the count however the queue lets it go, or the cap would in
// the end refuse every send.
TEST_F(LoggerJobQueueTest, AJobFreesItsPlaceWhenItRunsIsCancelledOrIsDropped)
{
    const struct
    {
        const char* name;
        std::function<void(Request::Ptr)> enqueuer;
        std::function<void()> end;
        int runs;
    } cases[] = {
        {"run", [this](Request::Ptr job) { queue_->Enqueue(std::move(job)); }, [this] { ASSERT_TRUE(Drain()); },
         3},
        {"cancelled at close",
         [](Request::Ptr job) {
             Channel closing(1);
             closing.Enqueue(std::move(job));
         },
         [] {}, 3},
        {"dropped by the queue", [](Request::Ptr) {}, [] {}, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].name);
        std::atomic<int> runs{0};
        LoggerJobQueue::SetEnqueuer(cases[i].enqueuer);
        for (int n = 0; n < 3; ++n)
            EXPECT_TRUE(LoggerJobQueue::Enqueue(new ProbeRequest(runs)));
        cases[i].end();
        EXPECT_EQ(cases[i].runs, runs.load());
        EXPECT_EQ(0u, LoggerJobQueue::GetQueuedCount());
    }
}

} // namespace
} // namespace test
} // namespace tarn

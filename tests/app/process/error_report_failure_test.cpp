#include "acquisition/error_manager.h"
#include "acquisition/logger_job_queue.h"
#include "app/runtime/channel.h"
#include "app/system_error_manager.h"
#include "cloud/cloud_test_support.h"
#include "common/system_error_hook.h"
#include "database/database_test_support.h"
#include "support/test_support.h"

#include <Poco/Event.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

namespace tarn {
namespace test {
namespace {

// A manager of a run of its own, nothing raised yet.
class FreshRun : public SystemErrorManager
{
public:
    FreshRun() = default;
};

// Sets the event when executed and also when cancelled, so a waiter is released even if the queue
// drops the request. The event is shared, so it stays valid for a late run after the waiter has
// given up.
class DoneRequest : public Request
{
public:
    explicit DoneRequest(std::shared_ptr<Poco::Event> done) : done_(std::move(done)) {}
    void Execute() override { done_->set(); }
    void Cancel() override { done_->set(); }

private:
    std::shared_ptr<Poco::Event> done_;
};

class ErrorReportFailureTest : public FakeCloudSuite
{
};

// The system error of a failing status log is itself a status log row: its
// report must come back once, without a second report nor a deadlock, and
// both records still go to the cloud.
TEST_F(ErrorReportFailureTest, AnUnusableStatusLogFolderReportsDBErrorOnceAndTheRecordsStillGo)
{
    ASSERT_TRUE(LoadSettings(R"(<logger loggerId="LG1" plantId="PL1" serial="SN1"><general><serverUrl>)" +
                             cloud_->GetUrl() + "</serverUrl><cloudCooperation>1</cloudCooperation></general></logger>"));
    Channel queue(1);
    queue.Start();
    LoggerJobQueue::SetEnqueuer([&queue](Request::Ptr request) { queue.Enqueue(std::move(request)); });
    FreshRun run;
    SystemErrorHook::SetReporter([&run](SystemErrorHook::Kind kind) {
        if (kind == SystemErrorHook::Kind::Database)
            run.DetectDBError();
    });

    // A file where the folder belongs: no day file can be opened.
    const std::string folder = FileUtil::GetInstance()->GetStatusLogDirectory();
    ASSERT_EQ(0, std::rename(folder.c_str(), (folder + ".away").c_str()));
    ASSERT_TRUE(WriteTextFile(folder, "x"));
    // Requests recorded up to here are skipped below: with 3 already there, the scan starts at
    // index 3.
    const std::size_t before = cloud_->GetRequests().size();
    std::string text;
    {
        ScopedLoginTimeout login(0);
        LogCapture log;
        auto reported = std::async(std::launch::async, [] {
            const TimeStamp time = At("2023-03-06 10:00:00");
            ErrorManager::GetInstance()->ErrorDetect(time, "2", "0101", "E1", "", "", 0, "PCS", "1");
            ErrorManager::GetInstance()->ErrorDetect(time, "2", "0101", "E2", "", "", 0, "PCS", "1");
        });
        ASSERT_EQ(std::future_status::ready, reported.wait_for(std::chrono::seconds(60)));
        auto done = std::make_shared<Poco::Event>();
        queue.Enqueue(new DoneRequest(done));
        ASSERT_TRUE(done->tryWait(30000));
        text = log.Text();
    }
    // Both hooks hold references to locals of this test, so they must be cleared before those go
    // out of scope.
    SystemErrorHook::SetReporter(nullptr);
    LoggerJobQueue::SetEnqueuer(nullptr);
    // The plain file has to go first, since a directory cannot be renamed onto it.
    RemoveFile(folder);
    ASSERT_EQ(0, std::rename((folder + ".away").c_str(), folder.c_str()));

    std::size_t warnings = 0;
    for (std::size_t at = text.find("Detect DB error."); at != std::string::npos; at = text.find("Detect DB error.", at + 1))
        ++warnings;
    EXPECT_EQ(1U, warnings) << text;
    EXPECT_NE(std::string::npos, text.find("[ERROR] StatusLogDataInfo InitDataBaseFile error. [")) << text;
    EXPECT_NE(std::string::npos, text.find("ErrorManager [LG1] Error detect. error level[8] error code[DBError]"))
        << text;

    // Bodies are joined, so the checks hold whether the errors came in one request or several.
    std::string sent;
    const std::vector<FakeCloud::Recorded> requests = cloud_->GetRequests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        if (requests[i].command == "ReceiveError")
            sent += requests[i].body;
    }
    EXPECT_NE(std::string::npos, sent.find(">E1</e>")) << sent;
    EXPECT_NE(std::string::npos, sent.find(">E2</e>")) << sent;
    EXPECT_NE(std::string::npos, sent.find(R"(level="8")")) << sent;
    SystemSettingXmlManager::GetInstance()->ReleaseAll();
}

} // namespace
} // namespace test
} // namespace tarn

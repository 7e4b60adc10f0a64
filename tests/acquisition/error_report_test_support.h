#pragma once

// The error and status reports against the cloud stand-in on loopback: the
// plant settings name it, a job channel of the test's own takes the queued
// sends, and the rows land in the real status log files.

#include "acquisition/logger_job_queue.h"
#include "acquisition/vaild_time_manager.h"
#include "app/runtime/channel.h"
#include "cloud/cloud_test_support.h"
#include "config/system_setting_xml_manager.h"
#include "database/database_test_support.h"

#include <Poco/Event.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// Runs a function on the job worker; a bounded wait when it blocks.
class FunctionRequest : public Request
{
public:
    explicit FunctionRequest(std::function<void()> function) : function_(std::move(function)) {}
    void Execute() override { function_(); }

private:
    std::function<void()> function_;
};

class ErrorReportSuite : public FakeCloudSuite
{
protected:
    static std::string Settings(const std::string& url, bool cooperation)
    {
        return R"(<logger loggerId="LG1" plantId="PL1" serial="SN1"><general><serverUrl>)" + url +
               "</serverUrl><cloudCooperation>" + (cooperation ? "1" : "0") + "</cloudCooperation></general></logger>";
    }

    void SetUp() override
    {
        ASSERT_TRUE(LoadSettings(Settings(cloud_->GetUrl(), true)));
        cloud_->ClearRules();
        VaildTimeManager::GetInstance()->SetErrorValidTime(nullptr);
        queue_ = std::make_unique<Channel>(1);
        queue_->Start();
        LoggerJobQueue::SetEnqueuer([this](Request::Ptr request) {
            ++jobs_;
            queue_->Enqueue(std::move(request));
        });
    }
    void TearDown() override
    {
        EXPECT_TRUE(Drain());
        LoggerJobQueue::SetEnqueuer(nullptr);
        queue_.reset();
        VaildTimeManager::GetInstance()->SetErrorValidTime(nullptr);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    // True once every job queued before has run.
    bool Drain()
    {
        auto done = std::make_shared<Poco::Event>();
        queue_->Enqueue(new FunctionRequest([done] { done->set(); }));
        return done->tryWait(30000);
    }

    // The bodies of the requests of a command the cloud got since from.
    std::vector<std::string> Bodies(const std::string& command, std::size_t from = 0)
    {
        std::vector<std::string> bodies;
        std::vector<FakeCloud::Recorded> requests = cloud_->GetRequests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].command == command)
                bodies.push_back(requests[i].body);
        }
        return bodies;
    }

    static std::string DayFile(const std::string& day)
    {
        return FileUtil::GetInstance()->GetStatusLogDirectory() + "/status_log_" + day + ".db";
    }

    // "level|id|code|detail|sent|name|number" of the rows of that second,
    // NULL as "N".
    static std::string RowsAt(const std::string& time)
    {
        const std::string day = time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2);
        if (!FileUtil::Exists(DayFile(day)))
            return "no file";
        return Sqlite(DayFile(day), "SELECT errorLevel, physicalId, ifnull(errorCode, 'N'), ifnull(errorDetail, 'N'), "
                                    "sent, ifnull(deviceName, 'N'), ifnull(deviceNumber, 'N') FROM status_log WHERE "
                                    "time = '" + time + "' ORDER BY rowid");
    }

    std::unique_ptr<Channel> queue_;
    std::atomic<int> jobs_{0};
};

} // namespace test
} // namespace tarn

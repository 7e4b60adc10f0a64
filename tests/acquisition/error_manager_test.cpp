#include "acquisition/error_manager.h"

#include "acquisition/error_report_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

class ErrorManagerTest : public ErrorReportSuite
{
};

enum class Cloud { Accepts, Refuses, Unreachable, Off };

// Runs five events against four cloud states. The row and the queued job are the same in all of
// them; only the sent flag and the number of requests depend on the cloud.
TEST_F(ErrorManagerTest, EachEventWritesItsRowAndItsJobMarksItOnlyWhenTheCloudTookIt)
{
    ErrorManager* manager = ErrorManager::GetInstance();
    using Report = std::function<void(const TimeStamp&)>;
    struct Case
    {
        const char* name;
        Report report;
        std::string line;  // the Info line
        std::string row;   // without the sent flag, "*" standing for it
        std::string record; // in the "ReceiveError" request
    };
    // An empty text is stored as NULL, shown as N in the row, but goes out as an empty attribute
    // in the request. Recoveries differ in their level: a level 2 error comes back as plain R, a
    // level 7 communication error as R7.
    const std::vector<Case> cases = {
        {"device error",
         [=](const TimeStamp& t) { manager->ErrorDetect(t, "2", "0101", "E101", "det", "desc", 4, "PCS", "1"); },
         "ErrorManager [0101] Error detect. error level[2] error code[E101]", "2|0101|E101|det|*|PCS|1",
         R"(<e devicename="PCS" devicenumber="1" level="2" physicalid="0101" t="*" x="1">E101</e>)"},
        {"recovery of a level 2 error",
         [=](const TimeStamp& t) { manager->ErrorRecover(t, "2", "0101", "E101", "", "desc", 4, "PCS", "1"); },
         "ErrorManager [0101] Error recover. error level[2] error code[E101]", "R|0101|E101|N|*|PCS|1",
         R"(<e devicename="PCS" devicenumber="1" level="R" physicalid="0101" t="*" x="1">E101</e>)"},
        {"communication error",
         [=](const TimeStamp& t) { manager->CommunicationErrorDetect(t, "7", "0102", "TimeOut", ""); },
         "ErrorManager [0102] Communication error detect. error level[7] error code[TimeOut]", "7|0102|TimeOut|N|*|N|N",
         R"(<e devicename="" devicenumber="" level="7" physicalid="0102" t="*" x="1">TimeOut</e>)"},
        {"communication recovery, seven arguments",
         [=](const TimeStamp& t) { manager->CommunicationErrorRecover(t, "7", "0102", "TimeOut", "", "x", 9); },
         "ErrorManager [0102] Communication error recover detect. error level[7] error code[TimeOut]",
         "R7|0102|TimeOut|N|*|N|N",
         R"(<e devicename="" devicenumber="" level="R7" physicalid="0102" t="*" x="1">TimeOut</e>)"},
        {"system error", [=](const TimeStamp& t) { manager->ErrorDetect(t, "8", "LG1", "DBError", "", "", 0, "", ""); },
         "ErrorManager [LG1] Error detect. error level[8] error code[DBError]", "8|LG1|DBError|N|*|N|N",
         R"(<e devicename="" devicenumber="" level="8" physicalid="LG1" t="*" x="1">DBError</e>)"},
    };
    const struct {
        Cloud cloud;
        const char* sent;
    } clouds[] = {{Cloud::Accepts, "1"}, {Cloud::Refuses, "0"}, {Cloud::Unreachable, "0"}, {Cloud::Off, "0"}};

    // Runs on across both loops, giving the 20 events the seconds 00 to 19. Restarted per cloud,
    // it would put several rows into one second and RowsAt would return them all.
    int second = 0;
    for (const auto& cloud : clouds) {
        // A rule stays until it is cleared, so without this the refusal would still be in force
        // for the states after it.
        cloud_->ClearRules();
        if (cloud.cloud == Cloud::Refuses)
            cloud_->SetRule("ReceiveError", CloudRule(FakeCloud::Rule::Action::Failure));
        if (cloud.cloud == Cloud::Unreachable)
            cloud_->SetRule("ReceiveError", CloudRule(FakeCloud::Rule::Action::Http500));
        ASSERT_TRUE(LoadSettings(Settings(cloud_->GetUrl(), cloud.cloud != Cloud::Off)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", cloud " + std::to_string(static_cast<int>(cloud.cloud)));
            const std::string time = "2023-03-01 10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
            ++second;
            const std::size_t before = cloud_->GetRequests().size();
            const int jobs = jobs_;
            {
                LogCapture log;
                c.report(At(time));
                EXPECT_TRUE(log.Contains(c.line)) << log.Text();
            }
            // Can be checked before the drain, as a job is counted when it is queued and not when
            // it runs. One is expected with the cloud off as well.
            EXPECT_EQ(jobs + 1, jobs_.load());
            // The sent flag is final only after the job has run; read earlier, an accepted event
            // could still show 0.
            ASSERT_TRUE(Drain());
            std::string row = c.row;
            row.replace(row.find('*'), 1, cloud.sent);
            EXPECT_EQ(row, RowsAt(time));
            const std::vector<std::string> sent = Bodies("ReceiveError", before);
            // A refused or failed send arrives exactly once, so the job does not repeat it by
            // itself.
            ASSERT_EQ(cloud.cloud == Cloud::Off ? 0U : 1U, sent.size());
            if (!sent.empty()) {
                std::string record = c.record;
                // The five characters t="*" are replaced as a whole, so the match cannot fall on
                // another asterisk. The request has the time in its compact form, unlike the row.
                record.replace(record.find("t=\"*\""), 5, "t=\"" + At(time).ToCompactString() + "\"");
                EXPECT_NE(std::string::npos, sent[0].find(record)) << sent[0];
            }
        }
    }
}

// Two separate decisions use the window: the time of a change decides whether it gets a row, and
// the present time decides whether the list is sent.
TEST_F(ErrorManagerTest, ContactChangesAreRecordedInsideTheErrorWindowAndSentWhenNowLiesInIt)
{
    ErrorManager* manager = ErrorManager::GetInstance();
    const TimeStamp now;
    // The window is given in local hours, while the day files are named by UTC day, so the two
    // formats must not be mixed. At 14 local time the first window is 14 to 16 and the early
    // change lies at 9; the second window, 9 to 10, then holds the early change but not the
    // present.
    const int hour = std::stoi(now.FormatLocal("%H"));
    const TimeStamp early = *TimeStamp::AddMinutes(now, -300);
    const int earlyHour = std::stoi(early.FormatLocal("%H"));
    const auto list = [&] {
        auto changes = std::make_shared<ContactChangeList>();
        changes->push_back(std::make_shared<ContactChange>(1, "ON", now));
        changes->push_back(std::make_shared<ContactChange>(2, "OFF", early));
        return changes;
    };
    const std::string nowText = now.ToDateTimeString();
    const std::string earlyText = early.ToDateTimeString();

    // The window holds now but not five hours before.
    VaildTimeManager::GetInstance()->SetErrorValidTime(std::make_unique<VaildTimeManager::TimeRange>(hour, hour + 2));
    std::size_t before = cloud_->GetRequests().size();
    {
        LogCapture log(0);
        manager->InputContactChange(list());
        const std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find("ErrorManager InputContactChange list size:2")) << text;
        // The wording of the second message concerns the single change outside the window; the
        // list itself is still sent with both.
        EXPECT_NE(std::string::npos, text.find("[WARN] DI/DO output contact changed [1-ON].")) << text;
        EXPECT_NE(std::string::npos, text.find("[DEBUG] DI/DO Command was not sent : output contact changed [2-OFF]."))
            << text;
        EXPECT_NE(std::string::npos, text.find("ErrorManager InputContactChange end list size:2")) << text;
    }
    ASSERT_TRUE(Drain());
    // Level 3 marks a contact change: the contact number stands in the id column and its state in
    // the detail column. The request turns the states into digits, ON into 1 and OFF into 0.
    EXPECT_EQ("3|1|N|ON|1|N|N", RowsAt(nowText));
    // In the first five hours of a UTC day the early change falls on the day
    // before, whose file no row has made.
    const std::string earlyFile = DayFile(early.Format("%Y%m%d"));
    if (Poco::File(earlyFile).exists()) {
        EXPECT_EQ("", Sqlite(earlyFile, "SELECT * FROM status_log WHERE time = '" + earlyText + "' AND physicalId = '2'"));
    }
    // The request carries both changes.
    std::vector<std::string> sent = Bodies("OutputContactChanged", before);
    ASSERT_EQ(1U, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find("<c index=\"1\" t=\"" + now.ToCompactString() + "\">1</c>")) << sent[0];
    EXPECT_NE(std::string::npos, sent[0].find("<c index=\"2\" t=\"" + early.ToCompactString() + "\">0</c>")) << sent[0];

    // The window holds the changes' times only: rows, and no send now.
    VaildTimeManager::GetInstance()->SetErrorValidTime(
        std::make_unique<VaildTimeManager::TimeRange>(earlyHour, earlyHour + 1));
    // Drain puts its own request straight into the channel, past the counter, so the count moves
    // only for jobs the manager queues.
    const int jobs = jobs_;
    auto changes = std::make_shared<ContactChangeList>();
    changes->push_back(std::make_shared<ContactChange>(3, "ON", early));
    manager->InputContactChange(changes);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(jobs, jobs_.load());
    EXPECT_EQ("0", Sqlite(DayFile(early.Format("%Y%m%d")),
                          "SELECT sent FROM status_log WHERE time = '" + earlyText + "' AND physicalId = '3'"));

    // An empty or missing list queues nothing.
    LogCapture log;
    // Both calls return normally, and the missing list is handled like an empty one.
    manager->InputContactChange(std::make_shared<ContactChangeList>());
    manager->InputContactChange(nullptr);
    EXPECT_EQ(jobs, jobs_.load());
    EXPECT_TRUE(log.Contains("ErrorManager InputContactChange end list size:0")) << log.Text();
}

// Marking a contact-change list sent marked every level "3" row between its
// first and last time, so a list of the same second whose own send failed
// never went again.
TEST_F(ErrorManagerTest, TwoListsInOneSecondWhoseSecondSendFailsLeaveTheSecondsRowsUnsent)
{
    ErrorManager* manager = ErrorManager::GetInstance();
    const std::string time = "2023-03-02 10:00:00";
    const auto list = [&](int contact) {
        auto changes = std::make_shared<ContactChangeList>();
        changes->push_back(std::make_shared<ContactChange>(contact, "ON", At(time)));
        return changes;
    };
    // Both rows are written before the first send is answered; the cloud
    // refuses from the second send on.
    auto release = std::make_shared<Poco::Event>();
    // Holds the worker so that the jobs line up behind it: first send, rule change, second send.
    // The event is shared with the lambda and so outlives the test body, and the bounded wait
    // frees the worker even if release is never set.
    queue_->Enqueue(new FunctionRequest([release] { release->tryWait(30000); }));
    manager->InputContactChange(list(1));
    // Has to be a job itself. Set directly from the test, the rule would already be in force when
    // the first send runs, and both would be refused.
    queue_->Enqueue(new FunctionRequest(
        [] { cloud_->SetRule("OutputContactChanged", CloudRule(FakeCloud::Rule::Action::Failure)); }));
    LogCapture log;
    manager->InputContactChange(list(2));
    release->set();
    ASSERT_TRUE(Drain());
    // Both rows have the same level and second and differ only in contact and flag, so the first
    // send must mark its own row and not a span of time.
    EXPECT_EQ("3|1|N|ON|1|N|N\n3|2|N|ON|0|N|N", RowsAt(time));
    EXPECT_TRUE(log.Contains("[ERROR] ErrorManager Execute input contact Data retransmission failure.")) << log.Text();
}

TEST_F(ErrorManagerTest, AContactListIsNotSentWithTheCloudOff)
{
    ASSERT_TRUE(LoadSettings(Settings(cloud_->GetUrl(), false)));
    const std::string time = "2023-03-03 10:00:00";
    auto changes = std::make_shared<ContactChangeList>();
    changes->push_back(std::make_shared<ContactChange>(4, "OFF", At(time)));
    const std::size_t before = cloud_->GetRequests().size();
    const int jobs = jobs_;
    ErrorManager::GetInstance()->InputContactChange(changes);
    ASSERT_TRUE(Drain());
    // Unlike a list outside the window, this one does queue a job; the job then finds the cloud
    // off, sends nothing and leaves the row at 0.
    EXPECT_EQ(jobs + 1, jobs_.load());
    EXPECT_TRUE(Bodies("OutputContactChanged", before).empty());
    EXPECT_EQ("3|4|N|OFF|0|N|N", RowsAt(time));
}

} // namespace
} // namespace test
} // namespace tarn

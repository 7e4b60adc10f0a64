/*
 * Checks that a status code is recorded per key only when it differs from the last one, and that
 * each recorded change becomes one stored row and one send. The first two tests read the manager's
 * log output, while the fixture-based ones drain the job queue and then compare job counts, rows
 * and request bodies. Every test talks to the same singleton, which remembers codes between tests,
 * so each uses keys of its own.
 */
#include "acquisition/status_code_manager.h"

#include "acquisition/error_report_test_support.h"
#include "common/time_stamp.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// Counts matches that do not overlap: the search resumes after the whole match, so "aa" is found
// once in "aaa". The part must not be empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(StatusCodeManagerTest, RecordsOnlyChanges)
{
    StatusCodeManager* manager = StatusCodeManager::GetInstance();
    const auto time = TimeStamp::Now();
    test::LogCapture capture;
    // Four calls give three changes: nothing to A, A to B, B to A. The repeated A adds none.
    for (const std::string code : {"A", "A", "B", "A"}) {
        manager->SetStatusCode("9901", code, time);
    }
    const std::string text = capture.Text();
    EXPECT_EQ(Count(text, "Status code change"), 3u) << text;
    EXPECT_EQ(Count(text, "StatusCodeManager [9901] Status code change. code [] -> [A]"), 1u) << text;
    EXPECT_EQ(Count(text, "[9901] Status code change. code [A] -> [B]"), 1u) << text;
    EXPECT_EQ(Count(text, "[9901] Status code change. code [B] -> [A]"), 1u) << text;
    EXPECT_EQ(manager->GetStatusCode("9901"), "A");
    EXPECT_EQ(manager->GetStatusCode("9999"), "");
}

TEST(StatusCodeManagerTest, EmptyKeyOrCodeIsRefused)
{
    StatusCodeManager* manager = StatusCodeManager::GetInstance();
    // Set before the capture starts, so this change's own log line does not upset the count of
    // zero below.
    manager->SetStatusCode("9902", "7", TimeStamp::Now());
    test::LogCapture capture;
    manager->SetStatusCode("9902", "", TimeStamp::Now());
    manager->SetStatusCode("", "7", TimeStamp::Now());
    const std::string text = capture.Text();
    EXPECT_EQ(Count(text, "StatusCodeManager SetStatusCode paramter error. [9902] []"), 1u) << text;
    EXPECT_EQ(Count(text, "SetStatusCode paramter error. [] [7]"), 1u) << text;
    EXPECT_EQ(Count(text, "Status code change"), 0u) << text;
    EXPECT_EQ(manager->GetStatusCode("9902"), "7");
    EXPECT_EQ(manager->GetStatusCode(""), "");
}

class StatusCodeReportTest : public test::ErrorReportSuite
{
};

TEST_F(StatusCodeReportTest, EachChangeIsAStatusRowThatItsJobSendsAndMarks)
{
    StatusCodeManager* manager = StatusCodeManager::GetInstance();
    const std::size_t before = cloud_->GetRequests().size();
    const int jobs = jobs_;
    const char* const codes[] = {"A", "A", "B", "A"};
    for (int i = 0; i < 4; ++i) {
        // One second per code lets each row be looked up by its time; second 01 belongs to the
        // repeated A and must have no row.
        manager->SetStatusCode("9920", codes[i],
                               std::make_shared<TimeStamp>(test::At("2023-03-04 10:00:0" + std::to_string(i))));
    }
    ASSERT_TRUE(Drain());
    EXPECT_EQ(jobs + 3, jobs_.load());
    // The fifth field is the sent mark: 1 once the job has delivered the row, 0 while it is
    // unsent.
    EXPECT_EQ("S|9920|A|N|1|N|N", RowsAt("2023-03-04 10:00:00"));
    EXPECT_EQ("", RowsAt("2023-03-04 10:00:01"));
    EXPECT_EQ("S|9920|B|N|1|N|N", RowsAt("2023-03-04 10:00:02"));
    EXPECT_EQ("S|9920|A|N|1|N|N", RowsAt("2023-03-04 10:00:03"));
    const std::vector<std::string> sent = Bodies("ReceiveError", before);
    ASSERT_EQ(3U, sent.size());
    EXPECT_NE(std::string::npos,
              sent[1].find(R"(<e devicename="" devicenumber="" level="S" physicalid="9920" t="20230304100002" x="1">B</e>)"))
        << sent[1];

    // A refused send leaves its row unsent.
    cloud_->SetRule("ReceiveError", test::CloudRule(FakeCloud::Rule::Action::Failure));
    manager->SetStatusCode("9920", "C", std::make_shared<TimeStamp>(test::At("2023-03-04 10:00:04")));
    ASSERT_TRUE(Drain());
    EXPECT_EQ("S|9920|C|N|0|N|N", RowsAt("2023-03-04 10:00:04"));
}

// Comparing with the last code and storing the new one must be a single step, or several of the
// eight threads could each see a change. They share one time, so duplicate rows would show up in
// the same lookup.
TEST_F(StatusCodeReportTest, ConcurrentCallsOnOneKeyRecordOneChange)
{
    StatusCodeManager* manager = StatusCodeManager::GetInstance();
    const auto time = std::make_shared<TimeStamp>(test::At("2023-03-05 10:00:00"));
    const int jobs = jobs_;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { manager->SetStatusCode("9921", "7", time); });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(jobs + 1, jobs_.load());
    EXPECT_EQ("S|9921|7|N|1|N|N", RowsAt("2023-03-05 10:00:00"));
}

} // namespace
} // namespace tarn

#include "acquisition/status_code_manager.h"

#include "common/time_stamp.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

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

} // namespace
} // namespace tarn

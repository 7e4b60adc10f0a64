#include "cloud/cloud_test_support.h"
#include "cloudmsg.h"
#include "cloudmsg_standin.h"
#include "fake_cloud/fake_cloud.h"
#include "support/test_support.h"

#include <gtest/gtest.h>


#include <cstring>
#include <vector>

namespace tarn {
namespace {

std::string Request(const std::string& command)
{
    return "<commandRequest id=\"1\"><command>" + command + "</command></commandRequest>";
}

class CloudMsgStandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        cloud_ = new FakeCloud(FakeCloud::Options{});
        ASSERT_TRUE(cloud_->Start());
    }
    static void TearDownTestSuite()
    {
        delete cloud_;
        cloud_ = nullptr;
    }

    // dataSend into a buffer filled with 'X', so the terminating NUL shows.
    int Send(const std::string& url, const std::string& request)
    {
        // dataSend is given no size, so the buffer must have room for the longest permitted reply
        // and its NUL.
        buffer_.assign(65536, 'X');
        return dataSend(1, url.c_str(), request.c_str(), buffer_.data());
    }
    // The bound keeps the read inside the buffer if no NUL was written; the reply then shows up
    // with the 'X' filling.
    std::string Reply() const { return std::string(buffer_.data(), ::strnlen(buffer_.data(), buffer_.size())); }

    static FakeCloud* cloud_;
    std::vector<char> buffer_;
};

FakeCloud* CloudMsgStandInTest::cloud_ = nullptr;

TEST_F(CloudMsgStandInTest, PostsTheRequestAndWritesTheReply)
{
    ASSERT_EQ(CLOUDMSG_OK, Send(cloud_->GetUrl(), Request("Hello")));
    EXPECT_NE(std::string::npos, Reply().find("<status>SUCCESS</status>")) << Reply();
    const auto requests = cloud_->GetRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Request("Hello"), requests.back().body);
    EXPECT_EQ("Hello", requests.back().command);
}

TEST_F(CloudMsgStandInTest, DistinctCodesPerFailure)
{
    struct Case
    {
        std::string url;
        std::string command;
        int expected;
    };
    cloud_->SetRule("Http500", test::CloudRule(FakeCloud::Rule::Action::Http500));
    cloud_->SetRule("Drop", test::CloudRule(FakeCloud::Rule::Action::Drop));
    // The delay of 2000 ms is twice the timeout of 1000 ms set below, so the client gives up
    // first.
    cloud_->SetRule("Slow", test::CloudRule(FakeCloud::Rule::Action::Delay, "", 2000));
    // The two sides of the limit: a reply of exactly the maximum is accepted, and one byte more is
    // refused.
    cloud_->SetRule("Fits", test::CloudRule(FakeCloud::Rule::Action::Reply, std::string(CLOUDMSG_MAX_REPLY_BYTES, 'a')));
    cloud_->SetRule("Large", test::CloudRule(FakeCloud::Rule::Action::Reply, std::string(CLOUDMSG_MAX_REPLY_BYTES + 1, 'a')));
    const std::string url = cloud_->GetUrl();
    // Command A has no rule, so it gets the cloud's ordinary answer. The https row names a port
    // but still expects CLOUDMSG_BAD_URL, so the scheme is refused before any connection is tried.
    const std::vector<Case> cases = {
        {"", "A", CLOUDMSG_BAD_URL},
        {"127.0.0.1:80", "A", CLOUDMSG_BAD_URL},
        {"https://127.0.0.1:1/", "A", CLOUDMSG_BAD_URL},
        {"ftp://127.0.0.1/", "A", CLOUDMSG_BAD_URL},
        {"http:///logger", "A", CLOUDMSG_BAD_URL},
        {"http://[::1", "A", CLOUDMSG_BAD_URL},
        {"http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/", "A", CLOUDMSG_REFUSED},
        {url, "Http500", CLOUDMSG_HTTP_STATUS},
        {url, "Drop", CLOUDMSG_NO_REPLY},
        {url, "Slow", CLOUDMSG_TIMED_OUT},
        {url, "Large", CLOUDMSG_REPLY_TOO_LARGE},
        {url, "Fits", CLOUDMSG_OK},
        {url + "some/path?x=1", "A", CLOUDMSG_OK},
    };
    test::ScopedEnv timeout(CLOUDMSG_ENV_TIMEOUT_MS, "1000");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        EXPECT_EQ(row.expected, Send(row.url, Request(row.command))) << "row " << i << " url [" << row.url << "] "
                                                                      << row.command;
        if (row.expected != CLOUDMSG_OK) {
            // A failed call must still leave an empty string, not the old filling.
            EXPECT_EQ("", Reply()) << "row " << i;
        }
    }
    // Sent again because later rows have overwritten buffer_ since Fits was checked.
    ASSERT_EQ(CLOUDMSG_OK, Send(url, Request("Fits")));
    EXPECT_EQ(std::string(CLOUDMSG_MAX_REPLY_BYTES, 'a'), Reply());
    EXPECT_EQ(CLOUDMSG_BAD_ARGUMENT, dataSend(1, nullptr, "x", buffer_.data()));
    EXPECT_EQ(CLOUDMSG_BAD_ARGUMENT, dataSend(1, url.c_str(), nullptr, buffer_.data()));
    EXPECT_EQ(CLOUDMSG_BAD_ARGUMENT, dataSend(1, url.c_str(), "x", nullptr));
    // The next test uses the same cloud.
    cloud_->ClearRules();
}

TEST_F(CloudMsgStandInTest, FailsTheNamedCallAndLogsEveryCall)
{
    test::TempDir dir;
    test::ScopedEnv log(CLOUDMSG_ENV_CALL_LOG, dir / "calls");
    // In the order of the calls below, so index i also says which of them must fail in that pass.
    const std::vector<std::string> calls = {"initialize", "setup", "dataSend"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        test::ScopedEnv fail(CLOUDMSG_ENV_FAIL, calls[i]);
        EXPECT_EQ(i == 0 ? CLOUDMSG_FAIL_REQUESTED : CLOUDMSG_OK, initialize()) << calls[i];
        EXPECT_EQ(i == 1 ? CLOUDMSG_FAIL_REQUESTED : CLOUDMSG_OK, setup(0)) << calls[i];
        EXPECT_EQ(i == 2 ? CLOUDMSG_FAIL_REQUESTED : CLOUDMSG_OK, Send(cloud_->GetUrl(), Request("A"))) << calls[i];
        destroy();
    }
    const std::string text = test::ReadTextFile(dir / "calls");
    // The last number on a line is the result, 1 for the call made to fail and 0 for success; a
    // number before it is the argument. So "setup 0 1" is setup(0) failing in the second pass.
    EXPECT_NE(std::string::npos, text.find("initialize 1\nsetup 0 0\ndataSend 1 " + cloud_->GetUrl() + " 0\ndestroy\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("initialize 0\nsetup 0 1\n")) << text;
    EXPECT_NE(std::string::npos, text.find("dataSend 1 " + cloud_->GetUrl() + " 1\ndestroy\n")) << text;
    // Three passes of four calls each; a failed call is logged too and does not keep the later
    // ones out of the log.
    EXPECT_EQ(12u, test::CallNames(dir / "calls").size());
}

} // namespace
} // namespace tarn

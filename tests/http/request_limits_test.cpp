#include "command/command_test_support.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

using std::chrono::milliseconds;

// Every wait of a test is bounded by this, however slow the machine.
constexpr milliseconds kBound(30000);

std::string PostHead(const std::string& extra)
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + extra + "\r\n";
}

std::string WithLength(const std::string& body)
{
    return PostHead("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

std::string Chunked(const std::string& body, size_t chunk)
{
    std::string text = PostHead("Transfer-Encoding: chunked\r\n");
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
        text += size + part + "\r\n";
    }
    return text + "0\r\n\r\n";
}

class RequestLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->Save());
        settingsFile_ = FileUtil::GetInstance()->GetLoggerSettingXmlPath();
        settingsBefore_ = ReadTextFile(settingsFile_);
        ASSERT_FALSE(settingsBefore_.empty());
    }

    void StartServer(int timeoutMs)
    {
        ScopedServerTimeout timeout(timeoutMs);
        server_ = std::make_unique<LoggerServer>(0);
        server_->Start();
        ASSERT_TRUE(server_->IsRunning());
        port_ = server_->GetPort();
    }

    // The server goes on answering, and nothing changed the settings.
    void ExpectServerUnharmed()
    {
        EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
        EXPECT_EQ(settingsBefore_, ReadTextFile(settingsFile_));
    }

    std::unique_ptr<LoggerServer> server_;
    Poco::UInt16 port_ = 0;
    std::string settingsFile_;
    std::string settingsBefore_;
};

TEST_F(RequestLimitsTest, BadRequestsGetTheirErrorAndTheServerGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(10000));
    const std::string state = RequestText("9", "GetLoggerStateForLogger");
    const std::string tooLarge = "Request body too large.";
    struct Case
    {
        const char* what;
        std::string bytes;
        bool closeSending;
        std::string id;
        std::string status;
        std::string code;
        std::string message; // "*": any text
        bool closedAfter;
    };
    const std::vector<Case> cases = {
        {"not XML", WithLength("hello"), false, "0", "FAILURE", "400", "*", false},
        {"a document type with an entity",
         WithLength("<?xml version=\"1.0\"?><!DOCTYPE commandRequest [<!ENTITY x \"GetLoggerStateForLogger\">]>"
                    "<commandRequest id=\"7\"><command>&x;</command></commandRequest>"),
         false, "0", "FAILURE", "400", "*", false},
        {"an unknown command", WithLength(RequestText("8", "NoSuchCommand")), false, "8", "FAILURE", "400",
         "command not found.", false},
        {"a NUL cuts the body", WithLength(state + std::string(1, '\0') + "<broken"), false, "9", "SUCCESS", "", "",
         false},
        {"a chunked body", Chunked(state, 7), false, "9", "SUCCESS", "", "", false},
        {"a body without a length, up to the end", PostHead("") + state, true, "9", "SUCCESS", "", "", true},
        {"a body that ends short", PostHead("Content-Length: 500\r\n") + state.substr(0, 60), true, "0", "FAILURE", "400", "*",
         true},
        {"a declared length above the cap, nothing read", PostHead("Content-Length: 8388609\r\n"), false, "0",
         "FAILURE", "400", tooLarge, true},
        {"a chunked body above the cap", Chunked(std::string(8 * 1024 * 1024 + 1, 'a'), 1024 * 1024), false, "0",
         "FAILURE", "400", tooLarge, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        RawClient client(port_);
        // The server may stop reading a refused body part way.
        client.Send(c.bytes);
        if (c.closeSending)
            client.CloseSending();
        ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received();
        EXPECT_EQ(200, client.Status()) << client.Received();
        const ReplyFields reply = ParseReply(client.Body());
        ASSERT_TRUE(reply.parsed) << client.Received();
        EXPECT_EQ(c.id, reply.id) << Describe(reply);
        EXPECT_EQ(c.status, reply.status) << Describe(reply);
        EXPECT_EQ(c.code, reply.code) << Describe(reply);
        if (c.message != "*") {
            EXPECT_EQ(c.message, reply.message) << Describe(reply);
        } else {
            EXPECT_FALSE(reply.message.empty()) << Describe(reply);
        }
        if (c.closedAfter) {
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }

    // Methods other than GET and POST.
    for (const char* method : {"PUT", "DELETE", "HEAD"}) {
        SCOPED_TRACE(method);
        const HttpReply reply = Ask(port_, method, "/GetLog");
        EXPECT_EQ(405, reply.status);
        EXPECT_EQ("GET, POST", reply.allow);
        EXPECT_EQ("", reply.body);
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
}

// Each client sends a byte at a time, well inside the socket time-out, so
// only the whole-request deadline can end it.
TEST_F(RequestLimitsTest, TricklingAndIdleClientsAreCut)
{
    const int timeoutMs = 1000;
    ASSERT_NO_FATAL_FAILURE(StartServer(timeoutMs));
    const milliseconds step(timeoutMs / 5);
    const auto trickle = [&](RawClient& client, const std::string& byte) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < end && client.Send(byte)) {
            if (client.ReadUntilClosed(step))
                return true;
        }
        return client.ReadUntilClosed(milliseconds(0));
    };
    {
        SCOPED_TRACE("header sent a byte at a time");
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
        EXPECT_TRUE(trickle(client, "a"));
        EXPECT_EQ("", client.Received());
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
    {
        SCOPED_TRACE("body sent a byte at a time");
        RawClient client(port_);
        ASSERT_TRUE(client.Send(PostHead("Content-Length: 100000\r\n") + "<commandRequest id=\"3\">"));
        EXPECT_TRUE(trickle(client, " "));
        EXPECT_EQ("", client.Received());
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
    {
        SCOPED_TRACE("idle keep-alive connection");
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        ASSERT_TRUE(client.ReadAnswer(kBound));
        EXPECT_EQ("SUCCESS\n", client.Body());
        EXPECT_TRUE(client.ReadUntilClosed(kBound));
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
}

// Twice the 16 threads of the server trickle their requests; a client that
// sends its request whole behind them is still answered within twice the
// time-out.
TEST_F(RequestLimitsTest, SlowClientsDoNotKeepOthersWaiting)
{
    const int timeoutMs = 2000;
    ASSERT_NO_FATAL_FAILURE(StartServer(timeoutMs));
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(slow.back()->Send("GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (!done && std::chrono::steady_clock::now() < end) {
            for (auto& client : slow)
                client->Send("a");
            std::this_thread::sleep_for(milliseconds(timeoutMs / 10));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = Get(port_, "/GetLog");
    const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    done = true;
    trickler.join();
    EXPECT_EQ("SUCCESS\n", reply.body);
    EXPECT_LT(elapsed.count(), 2 * timeoutMs);
    for (auto& client : slow) {
        EXPECT_TRUE(client->ReadUntilClosed(kBound));
        EXPECT_EQ("", client->Received());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
}

} // namespace
} // namespace test
} // namespace tarn

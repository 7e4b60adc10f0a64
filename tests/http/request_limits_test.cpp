#include "command/command_test_support.h"
#include "command/receive_request_command.h"
#include "common/file_util.h"
#include "common/xml_markup_limit.h"
#include "config/logger_setting_xml_manager.h"
#include "http/http_request_assembler.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"
#include "http/my_http_request_handler.h"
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

// A chunked body without its last chunk.
std::string ChunkedUnterminated(const std::string& body)
{
    const std::string whole = Chunked(body, 7);
    return whole.substr(0, whole.size() - std::string("0\r\n\r\n").size());
}

// Counts how often it runs; answers success.
class CountedCommand : public ReceiveRequestCommand
{
public:
    static std::atomic<int> runs;
    using ReceiveRequestCommand::ReceiveRequestCommand;
    SendReplyCommandPtr Execute() override
    {
        ++runs;
        return CreateSuccessReply();
    }
};
std::atomic<int> CountedCommand::runs{0};

const char kCounted[] = "CountedForTest";

ReceiveRequestCommandPtr MakeCounted(const std::string& id, const std::string& name, const Poco::XML::Node* data)
{
    return name == kCounted ? std::make_shared<CountedCommand>(id, name, data) : nullptr;
}

// A command request grown to the size with parameter elements.
std::string Grown(const char* id, std::size_t size)
{
    std::string data;
    const std::string element = Param("9", std::string(100, 'a'));
    while (data.size() + element.size() + 200 < size)
        data += element;
    return RequestText(id, "GetLoggerStateForLogger", data);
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
        server_ = StartedServer(timeoutMs);
        ASSERT_TRUE(server_ != nullptr);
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

// A request cut off (by the deadline or by the end of the client's input)
// was run with what had arrived: a client that retried ran it twice.
TEST_F(RequestLimitsTest, CutOffBodiesAreRefusedAndNeverRun)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(1000));
    ScopedCommandFactory factory(&MakeCounted);
    const std::string body = RequestText("4", kCounted);
    // The command itself runs when sent whole.
    CountedCommand::runs = 0;
    ASSERT_EQ("SUCCESS", ParseReply(Post(port_, body).body).status);
    ASSERT_EQ(1, CountedCommand::runs.load());
    struct Case
    {
        const char* what;
        std::string bytes;
        bool closeSending; // else held open until the server ends it
    };
    const std::string longer = "Content-Length: " + std::to_string(body.size() + 50) + "\r\n";
    const std::vector<Case> cases = {
        {"no Content-Length, held open", PostHead("") + body, false},
        {"Content-Length larger than sent, held open", PostHead(longer) + body, false},
        {"chunked, never terminated, held open", ChunkedUnterminated(body), false},
        {"Content-Length larger than sent, then the end of input", PostHead(longer) + body, true},
        {"chunked, never terminated, then the end of input", ChunkedUnterminated(body), true},
        {"chunked, cut inside a chunk, then the end of input", Chunked(body, 7).substr(0, 200), true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        CountedCommand::runs = 0;
        RawClient client(port_);
        ASSERT_TRUE(client.Send(c.bytes));
        if (c.closeSending) {
            // The client can still read: it is told why.
            client.CloseSending();
            ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received();
            EXPECT_EQ(200, client.Status());
            const ReplyFields reply = ParseReply(client.Body());
            EXPECT_EQ("FAILURE", reply.status) << Describe(reply);
            EXPECT_EQ("400", reply.code) << Describe(reply);
            EXPECT_EQ(MyHttpRequestHandler::kBodyIncomplete, reply.message) << Describe(reply);
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
        } else {
            // Cut at the deadline, told so.
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
            EXPECT_EQ(kRequestTimedOut, client.Received());
        }
        EXPECT_EQ(0, CountedCommand::runs.load());
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
}

// A large request cost time with the square of its longest tag, and memory
// with its size: the body and each tag are bounded.
TEST_F(RequestLimitsTest, LargeRequestsAreBounded)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(10000));
    const std::size_t mb = 1024 * 1024;
    // A command request grown to the size with parameter elements.
    const auto grown = [](std::size_t size) { return Grown("5", size); };
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string status;
        std::string message; // "*": any text
        bool closedAfter;
    };
    const std::vector<Case> cases = {
        {"1 MB body", WithLength(grown(mb)), "SUCCESS", "", false},
        {"a body at the cap", WithLength(grown(MyHttpRequestHandler::kMaxBodySize)), "SUCCESS", "", false},
        // Refused from the header alone: the body is never waited for.
        {"4 MB body", PostHead("Content-Length: " + std::to_string(4 * mb) + "\r\n"), "FAILURE",
         MyHttpRequestHandler::kBodyTooLarge, true},
        {"8 MB body", PostHead("Content-Length: " + std::to_string(8 * mb) + "\r\n"), "FAILURE",
         MyHttpRequestHandler::kBodyTooLarge, true},
        {"1 MB attribute",
         WithLength(RequestText("6", "GetLoggerStateForLogger",
                                "<p x=\"1\" v=\"" + std::string(mb, 'a') + "\">1</p>")),
         "FAILURE", "*", false},
        {"an attribute at the cap",
         WithLength(RequestText("6", "GetLoggerStateForLogger",
                                "<p x=\"1\" v=\"" + std::string(kXmlMaxMarkupLength - 20, 'a') + "\">1</p>")),
         "SUCCESS", "", false},
        {"an unterminated 1 MB tag", WithLength("<commandRequest id=\"6\" v=\"" + std::string(mb, 'a')), "FAILURE",
         "*", false},
        {"a 1 MB comment",
         WithLength("<!--" + std::string(mb, 'a') + "-->" + RequestText("6", "GetLoggerStateForLogger")),
         "FAILURE", "*", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        RawClient client(port_);
        ASSERT_TRUE(client.Send(c.bytes));
        ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received().substr(0, 200);
        EXPECT_EQ(200, client.Status());
        const ReplyFields reply = ParseReply(client.Body());
        EXPECT_EQ(c.status, reply.status) << Describe(reply);
        if (c.status == "FAILURE") {
            EXPECT_EQ("400", reply.code) << Describe(reply);
        }
        if (c.message != "*") {
            EXPECT_EQ(c.message, reply.message) << Describe(reply);
        }
        if (c.closedAfter) {
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
}

// Slow clients held the server's few workers until their deadline: with a
// long time-out, normal requests waited that long or were reset.
TEST_F(RequestLimitsTest, SlowClientsCostASocketNotAWorker)
{
    // Far beyond any wait of the test: only the server's design lets the
    // normal request through.
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 3 * LoggerServer::kMaxThreads; ++i) {
        slow.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(slow.back()->Send(i % 2 == 0 ? "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
                                                 : PostHead("Content-Length: 1000\r\n") + "<commandRequest"));
    }
    HttpReply reply;
    EXPECT_NO_THROW(reply = Get(port_, "/GetLog"));
    EXPECT_EQ("SUCCESS\n", reply.body);
    EXPECT_NO_THROW(reply = Post(port_, RequestText("3", "GetLoggerStateForLogger")));
    EXPECT_EQ("SUCCESS", ParseReply(reply.body).status);
    // Still open and unanswered: nothing was cut to make room.
    for (RawClient* client : {slow.front().get(), slow.back().get()}) {
        EXPECT_FALSE(client->ReadUntilClosed(milliseconds(500)));
        EXPECT_EQ("", client->Received());
    }
}

// At the bound of open connections (or of the bytes they hold) the server
// closes those that have waited longest for their request, answering the
// request under way 503 (it was closed without a word); a new request is
// still served.
TEST_F(RequestLimitsTest, AtTheBoundTheOldestWaitingConnectionsGoFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    struct Case
    {
        const char* what;
        std::size_t count;
        std::string bytes;
    };
    const std::size_t body = MyHttpRequestHandler::kMaxBodySize;
    const std::vector<Case> cases = {
        {"connections", LoggerServer::kMaxConnections, "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        // As many requests of the largest size as the bound has room for.
        {"bytes", LoggerServer::kMaxBufferedBytes / (body + HttpRequestAssembler::kMaxHeadSize),
         PostHead("Content-Length: " + std::to_string(body) + "\r\n") + std::string(body - 1, ' ')},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        std::vector<std::unique_ptr<RawClient>> waiting;
        for (std::size_t n = 0; n < c.count; ++n) {
            waiting.push_back(std::make_unique<RawClient>(port_));
            ASSERT_TRUE(waiting.back()->Send(c.bytes)) << n;
        }
        // One more goes beyond the bound: the oldest goes.
        RawClient newest(port_);
        ASSERT_TRUE(newest.Send(c.bytes));
        EXPECT_TRUE(waiting.front()->ReadUntilClosed(kBound));
        EXPECT_EQ(503, waiting.front()->Status()) << waiting.front()->Received();
        EXPECT_FALSE(waiting.back()->ReadUntilClosed(milliseconds(500)));
        EXPECT_FALSE(newest.ReadUntilClosed(milliseconds(500)));
        HttpReply reply;
        EXPECT_NO_THROW(reply = Get(port_, "/GetLog"));
        EXPECT_EQ("SUCCESS\n", reply.body);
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
        EXPECT_EQ(kRequestTimedOut, client.Received());
        ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
    }
    {
        SCOPED_TRACE("body sent a byte at a time");
        RawClient client(port_);
        ASSERT_TRUE(client.Send(PostHead("Content-Length: 100000\r\n") + "<commandRequest id=\"3\">"));
        EXPECT_TRUE(trickle(client, " "));
        EXPECT_EQ(kRequestTimedOut, client.Received());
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

// A request begun 8 s into the idle time after an answer and whole 3 s
// later was cut at 11 s without an answer, also after a 1 MiB request: its
// 10 s ran from the answer before it.
TEST_F(RequestLimitsTest, ARequestHasItsWholeTimeFromItsFirstByte)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(LoggerServer::kDefaultTimeoutMs));
    ScopedCommandFactory factory(&MakeCounted);
    CountedCommand::runs = 0;
    struct Case
    {
        const char* what;
        std::string before; // the request answered first
    };
    const std::vector<Case> cases = {
        {"after a GET", kGetLog},
        {"after a 1 MiB request", WithLength(Grown("8", 1024 * 1024))},
    };
    // The rows share one timeline, each on its own connection.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clients.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(clients.back()->Send(c.before));
        ASSERT_TRUE(clients.back()->ReadAnswer(kBound)) << clients.back()->Received().substr(0, 200);
        ASSERT_EQ(200, clients.back()->Status());
        clients.back()->Forget();
    }
    const auto answered = std::chrono::steady_clock::now();
    const std::string late = WithLength(RequestText("9", kCounted));
    const std::size_t half = late.size() / 2;
    std::this_thread::sleep_until(answered + std::chrono::seconds(8));
    for (auto& client : clients)
        ASSERT_TRUE(client->Send(late.substr(0, half)));
    std::this_thread::sleep_until(answered + std::chrono::seconds(11));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        RawClient& client = *clients[i];
        ASSERT_TRUE(client.Send(late.substr(half))) << client.Received();
        ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received();
        EXPECT_EQ(200, client.Status()) << client.Received();
        EXPECT_EQ("SUCCESS", ParseReply(client.Body()).status) << client.Received();
    }
    EXPECT_EQ(static_cast<int>(cases.size()), CountedCommand::runs.load());
    ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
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
        EXPECT_EQ(kRequestTimedOut, client->Received());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectServerUnharmed());
}

} // namespace
} // namespace test
} // namespace tarn

#include "command/command_test_support.h"
#include "command/receive_request_command.h"
#include "http/http_request_reactor.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"
#include "http/my_http_request_handler.h"
#include "http/my_http_request_handler_factory.h"
#include "http/test_commands.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Semaphore.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>

#include "support/c_library_allocator.h"
#ifdef TARN_TEST_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

#include <chrono>
#include <fstream>
#include <thread>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using std::chrono::milliseconds;

// Every wait of a test is bounded by this, however slow the machine.
constexpr milliseconds kBound(30000);

std::string Post(const std::string& version, const std::string& fields, const std::string& body)
{
    return "POST / " + version + "\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The body as one chunk and the last chunk.
std::string OneChunkOf(const std::string& body)
{
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
}

std::string Counted(const char* id)
{
    return RequestText(id, kCounted);
}

const std::string kGet = "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

struct Answer
{
    int status = 0;
    std::string body;
};

// The final answers in the text, in order; interim (1xx) answers are
// skipped, as a client does. An answer cut short ends the list.
std::vector<Answer> Answers(const std::string& text)
{
    std::vector<Answer> answers;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos || text.compare(at, 5, "HTTP/") != 0)
            break;
        const int status = std::atoi(text.c_str() + at + 9);
        const std::string head = text.substr(at, end - at);
        at = end + 4;
        if (status >= 100 && status < 200)
            continue;
        const std::size_t field = head.find("Content-Length: ");
        const std::size_t length =
            field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 16, nullptr, 10);
        if (text.size() < at + length)
            break;
        answers.push_back({status, text.substr(at, length)});
        at += length;
    }
    return answers;
}

class HttpRequestReactorTest : public TestCommandServerSuite
{
protected:

    // Every worker waits in a command; the clients that sent them.
    void BlockAllWorkers(std::vector<std::unique_ptr<RawClient>>& blockers)
    {
        int target = 0;
        {
            std::lock_guard<std::mutex> lock(ranMutex);
            target = blocked + LoggerServer::kMaxThreads;
        }
        for (int i = 0; i < LoggerServer::kMaxThreads; ++i) {
            blockers.push_back(std::make_unique<RawClient>(port_));
            ASSERT_TRUE(blockers.back()->Send(Post("HTTP/1.1", "", RequestText("0", kBlocking))));
        }
        std::unique_lock<std::mutex> lock(ranMutex);
        ASSERT_TRUE(ranChanged.wait_for(lock, kBound, [target] { return blocked == target; }));
    }

    void ReleaseWorkers(std::vector<std::unique_ptr<RawClient>>& blockers)
    {
        for (std::size_t i = 0; i < blockers.size(); ++i)
            release.set();
        for (auto& blocker : blockers)
            EXPECT_TRUE(blocker->ReadAnswer(kBound));
        blockers.clear();
    }
};

// A POST followed at once by a half-close (as clients that end their
// request so do) was taken for a client that had gone: never answered,
// never run. A client that closes while its command waits is not run.
TEST_F(HttpRequestReactorTest, AHalfClosedClientIsAnsweredAndItsCommandRun)
{
    // Far beyond any wait of the test: only answers end the connections.
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> answers; // "GET" for the page, else the command's status
        bool queued;                      // sent while every worker is busy
    };
    const std::vector<Case> cases = {
        {"a POST with its length", Post("HTTP/1.1", "", Counted("1")), {"SUCCESS"}, false},
        {"a POST with Expect: 100-continue and its body",
         Post("HTTP/1.1", "Expect: 100-continue\r\n", Counted("2")), {"SUCCESS"}, false},
        {"a chunked POST",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             OneChunkOf(Counted("3")),
         {"SUCCESS"}, false},
        {"a GET and a POST pipelined", kGet + Post("HTTP/1.1", "", Counted("4")), {"GET", "SUCCESS"}, false},
        {"an HTTP/1.0 POST", Post("HTTP/1.0", "", Counted("5")), {"SUCCESS"}, false},
        {"a POST that waits for a worker", Post("HTTP/1.1", "", Counted("6")), {"SUCCESS"}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        const std::string id = std::to_string(i + 1);
        std::vector<std::unique_ptr<RawClient>> blockers;
        if (c.queued) {
            ASSERT_NO_FATAL_FAILURE(BlockAllWorkers(blockers));
        }
        RawClient client(port_);
        ASSERT_TRUE(client.Send(c.bytes));
        client.CloseSending();
        if (c.queued)
            ReleaseWorkers(blockers);
        EXPECT_TRUE(client.ReadUntilClosed(kBound));
        const std::vector<Answer> answers = Answers(client.Received());
        ASSERT_EQ(c.answers.size(), answers.size()) << client.Received();
        for (std::size_t n = 0; n < answers.size(); ++n) {
            EXPECT_EQ(200, answers[n].status);
            if (c.answers[n] == "GET")
                EXPECT_EQ("SUCCESS\n", answers[n].body);
            else
                EXPECT_EQ(c.answers[n], ParseReply(answers[n].body).status) << answers[n].body;
        }
        EXPECT_EQ(1u, Runs(id));
    }
    {
        SCOPED_TRACE("Poco's client, which half-closes after its request");
        Poco::Net::HTTPClientSession session("127.0.0.1", port_);
        session.setTimeout(Poco::Timespan(30, 0));
        const std::string body = Counted("7");
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        session.flushRequest();
        session.socket().shutdownSend();
        Poco::Net::HTTPResponse response;
        std::string reply;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), reply);
        EXPECT_EQ(200, response.getStatus());
        EXPECT_EQ("SUCCESS", ParseReply(reply).status);
        EXPECT_EQ(1u, Runs("7"));
    }
    {
        SCOPED_TRACE("a client that closes while its command waits");
        std::vector<std::unique_ptr<RawClient>> blockers;
        ASSERT_NO_FATAL_FAILURE(BlockAllWorkers(blockers));
        {
            RawClient gaveUp(port_);
            ASSERT_TRUE(gaveUp.Send(Post("HTTP/1.1", "", Counted("8"))));
            gaveUp.Close();
        }
        // Behind it in the queue: answered once the one that gave up is
        // dealt with.
        RawClient next(port_);
        ASSERT_TRUE(next.Send(Post("HTTP/1.1", "", Counted("9"))));
        ReleaseWorkers(blockers);
        ASSERT_TRUE(next.ReadAnswer(kBound));
        EXPECT_EQ(1u, Runs("9"));
        EXPECT_EQ(0u, Runs("8"));
    }
}

// After a first request was answered, a POST head with Expect:
// 100-continue got no "100 Continue" when the worker that answered read it:
// the client waited for it until the time-out cut the connection.
TEST_F(HttpRequestReactorTest, ContinueIsSentForEveryRequestOfAConnection)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    const std::string body = Counted("1");
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nExpect: "
                             "100-continue\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    struct Case
    {
        const char* what;
        std::vector<std::string> before; // each sent once the answers so far are read
        bool pipelined;                  // the head goes with the last of them
    };
    const std::vector<Case> cases = {
        {"the first request", {}, false},
        {"behind a GET, pipelined", {kGet}, true},
        {"right after a GET's answer", {kGet}, false},
        {"right after a POST's answer", {Post("HTTP/1.1", "", Counted("1"))}, false},
        {"the third, behind two pipelined GETs", {kGet + kGet}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        RawClient client(port_);
        client.SendAtOnce();
        std::size_t expected = 0;
        for (std::size_t n = 0; n < c.before.size(); ++n) {
            const bool last = n + 1 == c.before.size();
            ASSERT_TRUE(client.Send(c.before[n] + (last && c.pipelined ? head : "")));
            expected += c.before[n] == kGet + kGet ? 2 : 1;
            const auto end = std::chrono::steady_clock::now() + kBound;
            while (Answers(client.Received()).size() < expected && std::chrono::steady_clock::now() < end)
                ASSERT_FALSE(client.ReadUntilClosed(milliseconds(50)));
            ASSERT_EQ(expected, Answers(client.Received()).size()) << client.Received();
        }
        // None of the requests before asks for it.
        if (!c.pipelined) {
            ASSERT_TRUE(client.Send(head));
        }
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (client.Received().find(kContinue) == std::string::npos && std::chrono::steady_clock::now() < end)
            ASSERT_FALSE(client.ReadUntilClosed(milliseconds(50)));
        ASSERT_NE(std::string::npos, client.Received().find(kContinue)) << client.Received();
        const std::size_t before = Runs("1");
        ASSERT_TRUE(client.Send(body));
        while (Answers(client.Received()).size() < expected + 1 && std::chrono::steady_clock::now() < end)
            ASSERT_FALSE(client.ReadUntilClosed(milliseconds(50)));
        const std::vector<Answer> answers = Answers(client.Received());
        ASSERT_EQ(expected + 1, answers.size()) << client.Received();
        EXPECT_EQ("SUCCESS", ParseReply(answers.back().body).status);
        EXPECT_EQ(before + 1, Runs("1"));
    }
}

// Each socket kept the kernel's self-sized send buffer: a client that
// pipelined commands and never read had thousands run, their answers queued
// in the kernel, none counted against the bound or the answer's deadline.
TEST_F(HttpRequestReactorTest, AClientThatDoesNotReadHasOnlyWhatItsSendBufferHoldsRun)
{
    const int timeoutMs = 1000;
    ASSERT_NO_FATAL_FAILURE(StartServer(timeoutMs));
    const int kRequests = 3000;
    const std::string request = Post("HTTP/1.1", "", Counted("1"));
    std::string pipelined;
    for (int i = 0; i < kRequests; ++i)
        pipelined += request;
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress::IPv4);
    socket.setReceiveBufferSize(4096);
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", port_));
    socket.setBlocking(false);
    // Sends what the server reads until it cuts the connection: an answer it
    // cannot write within the time-out ends it.
    std::size_t at = 0;
    bool cut = false;
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!cut && std::chrono::steady_clock::now() < end) {
        try {
            if (at < pipelined.size()) {
                const int sent = socket.sendBytes(pipelined.data() + at, static_cast<int>(pipelined.size() - at));
                if (sent > 0)
                    at += static_cast<std::size_t>(sent);
            }
        } catch (const Poco::Exception&) {
            cut = true;
        }
        pollfd event{socket.impl()->sockfd(), 0, 0};
        cut = cut || (::poll(&event, 1, 50) > 0 && (event.revents & (POLLERR | POLLHUP)) != 0);
    }
    EXPECT_TRUE(cut);
    // Answers of about 330 bytes: what the client's buffer and the server's
    // socket hold, with room to spare, is far below the requests sent.
    EXPECT_LT(Runs("1"), static_cast<std::size_t>(kRequests / 4));
    EXPECT_GT(Runs("1"), 0u);
    EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
}

// The memory the process holds, in MB: what is allocated, read from the
// allocator of the build (the address sanitizer's, or glibc's, whose
// resident pages rise and fall by several MB with its arenas' tops), or else
// what is resident.
double HeldMb()
{
#ifdef TARN_TEST_SANITIZER_ALLOCATOR
    return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
#endif
}

// A command request of exactly the size, grown with parameter elements.
std::string LargeRequest(const char* id, std::size_t size)
{
    std::string data;
    const std::string element = Param("9", std::string(100, 'a'));
    while (data.size() + element.size() + 200 < size)
        data += element;
    std::string text = RequestText(id, kCounted, data);
    text.resize(size, ' ');
    return text;
}

std::string Chunks(const std::string& body, std::size_t chunk)
{
    std::string text;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
        text += size + part + "\r\n";
    }
    return text;
}

// Only the reactor that served a large request gave the memory back: one
// refused, cut at its deadline, closed by its client or closed as the
// oldest left its buffers with the allocator (12 such requests held 28 MB
// more for good).
TEST_F(HttpRequestReactorTest, EveryEndOfALargeRequestGivesItsMemoryBack)
{
    const std::size_t body = MyHttpRequestHandler::kMaxBodySize;
    // Two servers: one whose deadline only cuts the request meant to be cut,
    // and one whose deadline no other row can reach however slow the
    // machine. The bound has room for two large requests (one may still be
    // counted while its worker finishes) and part of a third.
    std::vector<std::unique_ptr<HttpRequestReactor>> reactors;
    std::vector<Poco::UInt16> ports;
    for (const milliseconds timeout : {kBound, milliseconds(1000)}) {
        const HttpRequestReactor::Limits limits{timeout, 4, 16, 2 * body + body / 2, body};
        reactors.push_back(std::make_unique<HttpRequestReactor>(
            Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)), new MyHttpRequestHandlerFactory(),
            new Poco::Net::HTTPServerParams(), limits));
        reactors.back()->Start();
        ports.push_back(reactors.back()->GetPort());
    }
    const Poco::UInt16 patient = ports[0];
    const Poco::UInt16 hasty = ports[1];

    const std::string served = Post("HTTP/1.1", "", LargeRequest("1", body));
    const std::string chunked = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                Chunks(LargeRequest("2", body), 64 * 1024) + "0\r\n\r\n";
    const std::string overCap = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                Chunks(LargeRequest("3", body + 1024), 64 * 1024);
    // Its last byte never comes.
    const std::string shortOfItsEnd = served.substr(0, served.size() - 1);

    enum class End
    {
        Served,
        Refused,
        CutAtDeadline,
        ClosedByClient,
        ClosedAsOldest,
    };
    struct Case
    {
        const char* what;
        const std::string& bytes;
        End end;
    };
    const std::vector<Case> cases = {
        {"served", served, End::Served},
        {"served, chunked", chunked, End::Served},
        {"refused above the cap", overCap, End::Refused},
        {"cut at its deadline", shortOfItsEnd, End::CutAtDeadline},
        {"closed by its client before its body ends", shortOfItsEnd, End::ClosedByClient},
        {"closed as the oldest at the bound", shortOfItsEnd, End::ClosedAsOldest},
    };
    // Less than one large request: what the allocator keeps for its own use.
    const double kSlackMb = 1.5;
    const auto backWithin = [kSlackMb](double before) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        double now = HeldMb();
        while (now > before + kSlackMb && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
            now = HeldMb();
        }
        return now - before;
    };
    const auto endOnce = [&](const Case& c) {
        const Poco::UInt16 port = c.end == End::CutAtDeadline ? hasty : patient;
        RawClient client(port);
        // The deadline may cut the client while it sends.
        ASSERT_TRUE(client.Send(c.bytes) || c.end == End::CutAtDeadline);
        switch (c.end) {
        case End::Served:
            ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received().substr(0, 200);
            EXPECT_EQ(200, client.Status());
            EXPECT_EQ("SUCCESS", ParseReply(client.Body()).status) << client.Body();
            break;
        case End::Refused:
            ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received().substr(0, 200);
            EXPECT_EQ(MyHttpRequestHandler::kBodyTooLarge, ParseReply(client.Body()).message) << client.Body();
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
            break;
        case End::CutAtDeadline:
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
            EXPECT_EQ(kRequestTimedOut, client.Received());
            break;
        case End::ClosedByClient:
            client.Close();
            break;
        case End::ClosedAsOldest: {
            // The third goes beyond the bound: the first, which has
            // waited longest, is closed.
            RawClient second(port);
            ASSERT_TRUE(second.Send(c.bytes));
            RawClient third(port);
            ASSERT_TRUE(third.Send(c.bytes));
            EXPECT_TRUE(client.ReadUntilClosed(kBound));
            EXPECT_EQ(503, client.Status()) << client.Received();
            second.Close();
            third.Close();
            break;
        }
        }
    };
    // Every end once first, each on the server it is measured on: the first
    // run makes what every later one finds made (the server's threads, their
    // arenas, what the allocator keeps of them for its own use).
    // Each row waits for the server to drop what the one before held: the
    // connections a row closes still count against the bound until the
    // server has seen them close.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("warm-up row " + std::to_string(i) + " [" + cases[i].what + "]");
        const double before = HeldMb();
        ASSERT_NO_FATAL_FAILURE(endOnce(cases[i]));
        backWithin(before);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        const double before = HeldMb();
        ASSERT_NO_FATAL_FAILURE(endOnce(c));
        const double grown = backWithin(before);
        EXPECT_LT(grown, kSlackMb) << "MB before " << before;
        std::printf("[ memory ] %-45s %+.1f MB\n", c.what, grown);
    }
    for (const Poco::UInt16 port : ports)
        EXPECT_EQ("SUCCESS\n", Get(port, "/GetLog").body);
    for (auto& reactor : reactors)
        reactor->Stop();
}

} // namespace
} // namespace test
} // namespace tarn

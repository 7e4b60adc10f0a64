#include "command/command_test_support.h"
#include "command/receive_request_command.h"
#include "config/logger_setting_xml_manager.h"
#include "http/http_request_reactor.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"
#include "http/test_commands.h"
#include "log/log_text.h"
#include "support/test_support.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Semaphore.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

using std::chrono::milliseconds;

// Every wait of a test is bounded by this, however slow the machine.
constexpr milliseconds kBound(30000);

std::string Head(const std::string& version, const std::string& fields)
{
    return "POST / " + version + "\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + fields + "\r\n";
}

std::string Hex(std::size_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%zx", value);
    return text;
}

// The body as one chunk with the size line and the line after the data
// given.
std::string OneChunk(const std::string& body, const std::string& size, const std::string& afterData = "\r\n")
{
    return size + "\r\n" + body + afterData + "0\r\n\r\n";
}

// Sends the bytes at once or each byte in a segment of its own.
void Send(RawClient& client, const std::string& bytes, bool byByte)
{
    if (!byByte) {
        client.Send(bytes);
        return;
    }
    client.SendAtOnce();
    // The server may close at the first refused byte.
    for (std::size_t at = 0; at < bytes.size() && client.Send(bytes.substr(at, 1)); ++at) {
    }
}

class RequestFramingTest : public TestCommandServerSuite
{
};

// A request framed two ways was read one way by the reading stage and
// another by the handler (Content-Length 5 with a chunked body ran "<comm"),
// or the first of two lengths smuggled a second request past it; sizes and
// chunk lines were taken or refused depending on how the bytes were split.
TEST_F(RequestFramingTest, EachFramingGivesOneAnswerHoweverItIsSplit)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(10000));
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string statusLine;
        std::size_t runs;
    };
    std::vector<Case> cases;
    // Each row runs its own id, so that a request that runs by mistake is
    // seen as its own.
    const auto add = [&](const char* what, const std::function<std::string(const std::string&)>& build,
                         const std::string& statusLine, std::size_t runs) {
        const std::string id = std::to_string(100 + cases.size());
        cases.push_back({what, build(RequestText(id.c_str(), kCounted)), statusLine, runs});
    };
    const std::string ok = "HTTP/1.1 200 OK";
    const std::string bad = "HTTP/1.1 400 Bad Request";
    const auto length = [](const std::string& body) { return std::to_string(body.size()); };
    add("plain chunked",
        [&](const std::string& b) { return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + OneChunk(b, Hex(b.size())); },
        ok, 1);
    add("Content-Length with chunked",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + OneChunk(b, Hex(b.size()));
        },
        bad, 0);
    add("chunked with Content-Length after it",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: " + length(b) + "\r\n") +
                   OneChunk(b, Hex(b.size()));
        },
        bad, 0);
    add("an encoding that is not chunked alone",
        [&](const std::string& b) { return Head("HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") + OneChunk(b, Hex(b.size())); },
        bad, 0);
    add("two different Content-Length values smuggling a second request",
        [&](const std::string& b) {
            const std::string inner = Head("HTTP/1.1", "Content-Length: " + length(b) + "\r\n") + b;
            return Head("HTTP/1.1", "Content-Length: 0\r\nContent-Length: " + length(inner) + "\r\n") + inner;
        },
        bad, 0);
    add("the same Content-Length twice",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Content-Length: " + length(b) + "\r\nContent-Length: " + length(b) + "\r\n") + b;
        },
        ok, 1);
    add("a signed Content-Length",
        [&](const std::string& b) { return Head("HTTP/1.1", "Content-Length: +" + length(b) + "\r\n") + b; }, bad, 0);
    add("blanks after chunk data",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + OneChunk(b, Hex(b.size()), " \r\n");
        },
        bad, 0);
    add("a byte after chunk data",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + OneChunk(b, Hex(b.size()), "x\r\n");
        },
        bad, 0);
    add("a short chunk extension",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + OneChunk(b, Hex(b.size()) + ";name=value");
        },
        ok, 1);
    add("a 1100-byte chunk extension",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                   OneChunk(b, Hex(b.size()) + ";" + std::string(1100, 'x'));
        },
        bad, 0);
    add("a 0x chunk size",
        [&](const std::string& b) { return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + OneChunk(b, "0x" + Hex(b.size())); },
        bad, 0);
    add("a signed chunk size",
        [&](const std::string& b) { return Head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + OneChunk(b, "+" + Hex(b.size())); },
        bad, 0);
    // RFC 9110: an HTTP/1.0 client's expectation is ignored.
    add("HTTP/1.0 asking for 100 Continue",
        [&](const std::string& b) {
            return Head("HTTP/1.0", "Expect: 100-continue\r\nContent-Length: " + length(b) + "\r\n") + b;
        },
        "HTTP/1.0 200 OK", 1);
    add("blanks and tabs around values, an empty value",
        [&](const std::string& b) {
            return Head("HTTP/1.1", "X-Note:\t a b \t\r\nAccept:\r\nContent-Length:  " + length(b) + "\t\r\n") + b;
        },
        ok, 1);
    add("an empty line before the request line",
        [&](const std::string& b) { return "\r\n" + Head("HTTP/1.1", "Content-Length: " + length(b) + "\r\n") + b; }, ok,
        1);
    cases.push_back({"another method", "PUT /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
                     "HTTP/1.1 405 Method Not Allowed", 0});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string id = std::to_string(100 + i);
        std::string whole;
        for (const bool byByte : {false, true}) {
            SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]" + (byByte ? " byte by byte" : " whole"));
            RawClient client(port_);
            Send(client, c.bytes, byByte);
            ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received();
            EXPECT_EQ(0u, client.Received().rfind(c.statusLine + "\r\n", 0)) << client.Received();
            EXPECT_EQ(std::string::npos, client.Received().find("100 Continue")) << client.Received();
            if (c.runs != 0) {
                EXPECT_EQ("SUCCESS", ParseReply(client.Body()).status) << client.Received();
            }
            if (!byByte) {
                whole = client.Body();
            } else {
                EXPECT_EQ(whole, client.Body());
            }
        }
        EXPECT_EQ(2 * c.runs, Runs(id)) << "row " << i << " [" << c.what << "]";
    }
    // Nothing smuggled ran, and the server goes on.
    std::size_t expected = 0;
    for (const Case& c : cases)
        expected += 2 * c.runs;
    {
        std::lock_guard<std::mutex> lock(ranMutex);
        EXPECT_EQ(expected, ran.size());
    }
    EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
}

// The header was found by one reader and read by another, which ended it
// at a line starting with a bare CR, kept the blank of "Content-Length :"
// in the name and joined folded lines: a length or an encoding that the
// first reader framed by went unseen, so a body ran up to the end of input
// with the request after it, or was framed by a length its client had not
// meant.
TEST_F(RequestFramingTest, AHeaderLineThatCouldBeReadTwoWaysIsRefusedAndClosed)
{
    // Far beyond any wait of the test: only the refusal closes the
    // connection.
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    struct Case
    {
        const char* what;
        std::string before; // the fields before the Content-Length
        std::string after;  // what takes its place
    };
    const std::vector<Case> cases = {
        {"a blank before the colon of Content-Length", "", "Content-Length : LENGTH\r\n"},
        {"a line that starts with a bare CR", "\rX-Note: a\r\n", "Content-Length: LENGTH\r\n"},
        {"a bare CR inside a value", "X-Note: a\rb\r\n", "Content-Length: LENGTH\r\n"},
        {"Transfer-Encoding with a blank before its colon beside a length", "Transfer-Encoding : chunked\r\n",
         "Content-Length: LENGTH\r\n"},
        {"a folded line", "X-Note: a\r\n b\r\n", "Content-Length: LENGTH\r\n"},
        {"a folded Content-Length", "X-Note: a\r\n\tContent-Length: 0\r\n", "Content-Length: LENGTH\r\n"},
        {"a line without a colon", "X-Note\r\n", "Content-Length: LENGTH\r\n"},
        {"a NUL in a value", std::string("X-Note: a") + '\0' + "b\r\n", "Content-Length: LENGTH\r\n"},
        {"a tab before the colon", "", "Content-Length\t: LENGTH\r\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string id = std::to_string(200 + i);
        const std::string body = RequestText(id.c_str(), kCounted);
        std::string after = c.after;
        after.replace(after.find("LENGTH"), 6, std::to_string(body.size()));
        // With a GET behind it that a body read to the end would swallow.
        const std::string bytes = Head("HTTP/1.1", c.before + after) + body +
                                  "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        for (const bool byByte : {false, true}) {
            SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]" + (byByte ? " byte by byte" : " whole"));
            RawClient client(port_);
            Send(client, bytes, byByte);
            EXPECT_TRUE(client.ReadUntilClosed(kBound)) << client.Received();
            EXPECT_EQ(0u, client.Received().rfind("HTTP/1.1 400 Bad Request\r\n", 0)) << client.Received();
            // One answer, the refusal alone.
            EXPECT_EQ(std::string::npos, client.Received().find("HTTP/", 1)) << client.Received();
        }
        EXPECT_EQ(0u, Runs(id)) << "row " << i << " [" << c.what << "]";
    }
    EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
}

// The answer repeated whatever version the request line claimed ("HTTP/2.0
// 200 OK"), and the request was run; a chunked body from an HTTP/1.0 client,
// which knows no transfer codings, was trusted and run.
TEST_F(RequestFramingTest, EachVersionIsAnsweredInTheVersionSpokenOrRefused)
{
    // Far beyond any wait of the test: only a refusal closes the connection.
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    struct Case
    {
        std::string version;
        std::string statusLine; // of the answer
        bool runs;              // and the connection stays open after a GET
    };
    const std::string refused = "HTTP/1.1 505 HTTP Version Not Supported";
    const std::vector<Case> cases = {
        {"HTTP/0.9", refused, false},        {"HTTP/1.0", "HTTP/1.0 200 OK", true},
        {"HTTP/1.1", "HTTP/1.1 200 OK", true}, {"HTTP/1.2", "HTTP/1.1 200 OK", true},
        {"HTTP/2.0", refused, false},        {"HTTP/3.0", refused, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (const bool byByte : {false, true}) {
            const std::string row = std::to_string(i) + (byByte ? "b" : "w");
            SCOPED_TRACE("row " + row + " [" + c.version + "]" + (byByte ? " byte by byte" : " whole"));
            {
                SCOPED_TRACE("a GET that stores a setting");
                const std::string before = settings->GetString("VersionProbe");
                RawClient client(port_);
                Send(client, "GET /ChangeLoggerSetting/VersionProbe/" + row + " " + c.version + "\r\nHost: 127.0.0.1\r\n\r\n",
                     byByte);
                if (c.runs) {
                    ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received();
                    EXPECT_EQ("SUCCESS\n", client.Body());
                    // 1.0 closes unless asked otherwise; 1.x keeps the connection.
                    EXPECT_EQ(c.version == "HTTP/1.0", client.ReadUntilClosed(milliseconds(200))) << client.Received();
                } else {
                    EXPECT_TRUE(client.ReadUntilClosed(kBound)) << client.Received();
                }
                EXPECT_EQ(0u, client.Received().rfind(c.statusLine + "\r\n", 0)) << client.Received();
                EXPECT_EQ(c.runs ? row : before, settings->GetString("VersionProbe"));
            }
            {
                SCOPED_TRACE("a POST of a command");
                const std::string id = std::to_string(300 + i) + (byByte ? "1" : "0");
                const std::string body = RequestText(id.c_str(), kCounted);
                RawClient client(port_);
                Send(client, Head(c.version, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body, byByte);
                if (c.runs) {
                    ASSERT_TRUE(client.ReadAnswer(kBound)) << client.Received();
                    EXPECT_EQ("SUCCESS", ParseReply(client.Body()).status) << client.Received();
                } else {
                    EXPECT_TRUE(client.ReadUntilClosed(kBound)) << client.Received();
                    EXPECT_EQ(std::string::npos, client.Received().find("HTTP/", 1)) << client.Received();
                }
                EXPECT_EQ(0u, client.Received().rfind(c.statusLine + "\r\n", 0)) << client.Received();
                EXPECT_EQ(c.runs ? 1u : 0u, Runs(id));
            }
        }
    }
    {
        SCOPED_TRACE("HTTP/1.0 with Transfer-Encoding");
        const std::vector<std::string> encodings = {"chunked", "Chunked"};
        for (size_t i = 0; i < encodings.size(); ++i) {
            const std::string id = std::to_string(400 + i);
            const std::string body = RequestText(id.c_str(), kCounted);
            // With a GET behind it that a body read to the end would swallow.
            const std::string bytes = Head("HTTP/1.0", "Transfer-Encoding: " + encodings[i] + "\r\n") +
                                      OneChunk(body, Hex(body.size())) +
                                      "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            RawClient client(port_);
            Send(client, bytes, false);
            EXPECT_TRUE(client.ReadUntilClosed(kBound)) << client.Received();
            EXPECT_EQ(0u, client.Received().rfind("HTTP/1.1 400 Bad Request\r\n", 0)) << client.Received();
            EXPECT_EQ(std::string::npos, client.Received().find("HTTP/", 1)) << client.Received();
            EXPECT_EQ(0u, Runs(id)) << encodings[i];
        }
    }
    EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
}

// "Connection: keep-alive, close" and a second "Connection: close" field
// kept the connection open: only the first field's whole value was looked
// at.
TEST_F(RequestFramingTest, AnyCloseOptionOfTheConnectionFieldsClosesAfterTheAnswer)
{
    // Far beyond any wait of the test: only the server's choice closes.
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    struct Case
    {
        const char* version;
        std::string fields;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1", "", false},
        {"HTTP/1.1", "Connection: close\r\n", true},
        {"HTTP/1.1", "Connection: CLOSE\r\n", true},
        {"HTTP/1.1", "Connection: keep-alive\r\n", false},
        {"HTTP/1.1", "Connection: keep-alive, close\r\n", true},
        {"HTTP/1.1", "Connection: close, keep-alive\r\n", true},
        {"HTTP/1.1", "Connection: Upgrade,close\r\n", true},
        {"HTTP/1.1", "Connection: keep-alive\r\nConnection: close\r\n", true},
        {"HTTP/1.1", "Connection: x-option\r\nX-Note: a\r\nConnection: Close\r\n", true},
        {"HTTP/1.1", "Connection: closed, xclose\r\n", false},
        {"HTTP/1.0", "", true},
        {"HTTP/1.0", "Connection: keep-alive\r\n", false},
        {"HTTP/1.0", "Connection: x-option, Keep-Alive\r\n", false},
        {"HTTP/1.0", "Connection: keep-alive, close\r\n", true},
        {"HTTP/1.0", "Connection: keep-alive\r\nConnection: close\r\n", true},
        {"HTTP/1.0", "Connection: x-option\r\n", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.version + "] [" + c.fields + "]");
        // A second request right behind it, which closes in any case: it is
        // answered only on a connection that goes on.
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /GetLog " + std::string(c.version) + "\r\nHost: 127.0.0.1\r\n" + c.fields +
                                "\r\n" + "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        EXPECT_TRUE(client.ReadUntilClosed(kBound)) << client.Received();
        const std::string& received = client.Received();
        EXPECT_EQ(c.closes ? 1u : 2u, Count(received, "\r\n\r\nSUCCESS\n")) << received;
        const std::string firstHead = Poco::toLower(received.substr(0, received.find("\r\n\r\n") + 2));
        EXPECT_EQ(c.closes, firstHead.find("\r\nconnection: close\r\n") != std::string::npos) << received;
    }
    EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
}

// Clients that pipelined requests and never read their answers (or read
// them slowly) held every worker in a blocking write: a normal request
// waited for the write time-out, once per answer.
TEST_F(RequestFramingTest, ClientsThatDoNotReadCostASocketNotAWorker)
{
    // Far beyond any wait of the test: only the server's design lets the
    // normal request through.
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    std::string pipelined;
    while (pipelined.size() < 512 * 1024)
        pipelined += "GET /GetLoggerSettings HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<Poco::Net::StreamSocket>> clients;
    for (int i = 0; i < 2 * LoggerServer::kMaxThreads; ++i) {
        auto socket = std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress::IPv4);
        socket->setReceiveBufferSize(4096);
        socket->connect(Poco::Net::SocketAddress("127.0.0.1", port_));
        // As much as the connection takes, without waiting.
        socket->setBlocking(false);
        try {
            for (std::size_t at = 0; at < pipelined.size();) {
                const int sent = socket->sendBytes(pipelined.data() + at, static_cast<int>(pipelined.size() - at));
                if (sent <= 0)
                    break;
                at += static_cast<std::size_t>(sent);
            }
        } catch (const Poco::Exception&) {
        }
        clients.push_back(std::move(socket));
    }
    // Half of them read 4 KiB now and then.
    std::atomic<bool> done{false};
    std::thread slowReader([&] {
        char buffer[4096];
        while (!done) {
            for (std::size_t i = 0; i < clients.size(); i += 2) {
                try {
                    clients[i]->receiveBytes(buffer, sizeof(buffer));
                } catch (const Poco::Exception&) {
                }
            }
            std::this_thread::sleep_for(milliseconds(200));
        }
    });
    for (int i = 0; i < 3; ++i) {
        HttpReply reply;
        EXPECT_NO_THROW(reply = Get(port_, "/GetLog"));
        EXPECT_EQ("SUCCESS\n", reply.body);
        EXPECT_NO_THROW(reply = Post(port_, RequestText("7", kCounted)));
        EXPECT_EQ("SUCCESS", ParseReply(reply.body).status);
    }
    done = true;
    slowReader.join();
    EXPECT_EQ(3u, Runs("7"));
}

// A POST whose client had given up while every worker was busy was still
// run when a worker came free, so a client that tried again ran it twice.
TEST_F(RequestFramingTest, AQueuedRequestWhoseClientClosedIsNotRun)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(600000));
    // Every worker waits in a command.
    std::vector<std::unique_ptr<RawClient>> blockers;
    for (int i = 0; i < LoggerServer::kMaxThreads; ++i) {
        blockers.push_back(std::make_unique<RawClient>(port_));
        const std::string body = RequestText("1", kBlocking);
        ASSERT_TRUE(blockers.back()->Send(Head("HTTP/1.1", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body));
    }
    {
        std::unique_lock<std::mutex> lock(ranMutex);
        ASSERT_TRUE(ranChanged.wait_for(lock, kBound, [] { return blocked == LoggerServer::kMaxThreads; }));
    }
    {
        RawClient gaveUp(port_);
        const std::string body = RequestText("2", kCounted);
        ASSERT_TRUE(gaveUp.Send(Head("HTTP/1.1", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body));
        gaveUp.Close();
    }
    // One worker comes free: it takes the queue in order, one at a time, so
    // the request that gave up is dealt with before the next is answered.
    RawClient next(port_);
    const std::string body = RequestText("3", kCounted);
    ASSERT_TRUE(next.Send(Head("HTTP/1.1", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body));
    release.set();
    ASSERT_TRUE(next.ReadAnswer(kBound)) << next.Received();
    EXPECT_EQ("SUCCESS", ParseReply(next.Body()).status);
    EXPECT_EQ("SUCCESS\n", Get(port_, "/GetLog").body);
    EXPECT_EQ(0u, Runs("2"));
    EXPECT_EQ(1u, Runs("3"));
    for (int i = 1; i < LoggerServer::kMaxThreads; ++i)
        release.set();
    for (auto& blocker : blockers) {
        ASSERT_TRUE(blocker->ReadAnswer(kBound));
        EXPECT_EQ("SUCCESS", ParseReply(blocker->Body()).status);
    }
}

// At Debug, which any client may ask for, each POST logged its request and
// reply whole: three 1 MB requests rolled the log away.
TEST_F(RequestFramingTest, RequestAndReplyTextInLogLinesIsCut)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(10000));
    const std::string huge(1024 * 1024, 'n');
    LogCapture log(0);
    EXPECT_EQ("FAILURE", ParseReply(Post(port_, RequestText("4", "NoSuchCommand" + huge)).body).status);
    EXPECT_EQ("SUCCESS", ParseReply(Post(port_, RequestText("5", kCounted, Param("1", huge))).body).status);
    EXPECT_EQ("Unknown Request\n", Get(port_, "/" + std::string(8000, 'n')).body);
    const std::string& text = log.Text();
    EXPECT_NE(std::string::npos, text.find("ReceiveRequest ["));
    EXPECT_NE(std::string::npos, text.find("Responce ["));
    EXPECT_NE(std::string::npos, text.find("Get request ["));
    std::istringstream lines(text);
    std::string line;
    std::size_t longest = 0;
    while (std::getline(lines, line))
        longest = std::max(longest, line.size());
    // The cut text, its marker and the line's own words.
    EXPECT_LT(longest, LogText::kMaxLength + 200);
}

} // namespace
} // namespace test
} // namespace tarn

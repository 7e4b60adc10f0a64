/*
 * Exercises LoggerServer inside the test process over loopback connections: starting and stopping,
 * a port already taken, the environment variables, and clients still connected at the stop.
 * Servers are mostly made with port 0, so the system picks a free one and GetPort has to be asked
 * after Start.
 */
#include "http/logger_server.h"

#include "command/command_test_support.h"
#include "http/http_test_support.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace tarn {
namespace test {
namespace {

TEST(LoggerServer, AnswersEveryRequestUntilStopped)
{
    LoggerServer server(0);
    server.Start();
    ASSERT_TRUE(server.IsRunning());
    Poco::UInt16 port = server.GetPort();
    ASSERT_NE(0, port);
    // A second start keeps the running server.
    server.Start();
    EXPECT_EQ(port, server.GetPort());

    // The method decides the kind of answer: a GET of an unknown path gives the text page, with or
    // without a query, while a POST gives XML whatever its path.
    const struct {
        const char* method;
        const char* uri;
        const char* body;
        const char* contentType;
        const char* start;
    } cases[] = {{"GET", "/", "", "text/html", "Unknown Request\n"},
                 {"GET", "/Nothing?x=1", "", "text/html", "Unknown Request\n"},
                 {"POST", "/", "<commandRequest/>", "text/xml", "<?xml"},
                 {"POST", "/AnyPath", "<commandRequest/>", "text/xml", "<?xml"}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].method + " " + cases[i].uri);
        HttpReply reply = Ask(port, cases[i].method, cases[i].uri, cases[i].body);
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ(cases[i].contentType, reply.contentType);
        // Position 0 means the body begins with the text; finding it further on would fail.
        EXPECT_EQ(0u, reply.body.find(cases[i].start)) << reply.body;
    }
    // A POST answer is the executor's reply as it is, no new line added.
    EXPECT_EQ(ExecuteText("<commandRequest/>"), Post(port, "<commandRequest/>").body);

    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    // Nothing listens on the port any more, so the client's connection attempt throws.
    EXPECT_THROW(Get(port, "/"), Poco::Exception);
    // Stopping a stopped server has to be harmless.
    server.Stop();
}

TEST(LoggerServer, PortInUseLeavesTheServerStopped)
{
    // Listens until the end of the test, which keeps the port occupied while the server tries to
    // start.
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress(Poco::UInt16(0)));
    LoggerServer server(taken.address().port());
    // The failed start does not throw; it shows only in IsRunning and in the port 0.
    server.Start();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(0, server.GetPort());
}

TEST(LoggerServer, EnvironmentChoosesThePortAndTheTimeout)
{
    ::setenv(LoggerServer::kPortEnv.c_str(), "0", 1);
    // The variable is gone again before Start, so the constructor must be what reads it.
    LoggerServer server;
    ::unsetenv(LoggerServer::kPortEnv.c_str());
    server.Start();
    ASSERT_TRUE(server.IsRunning());
    EXPECT_NE(LoggerServer::kDefaultPort, server.GetPort());
    EXPECT_EQ(200, Get(server.GetPort(), "/GetLog").status);
    EXPECT_EQ(std::chrono::milliseconds(LoggerServer::kDefaultTimeoutMs), server.GetTimeout());

    // Only a positive number is taken: 1500 stays 1500, while zero, a negative number and a word
    // give the default.
    const struct {
        const char* text;
        int milliseconds;
    } timeouts[] = {{"1500", 1500}, {"0", LoggerServer::kDefaultTimeoutMs}, {"-5", LoggerServer::kDefaultTimeoutMs},
                    {"soon", LoggerServer::kDefaultTimeoutMs}};
    for (const auto& t : timeouts) {
        SCOPED_TRACE(t.text);
        ::setenv(LoggerServer::kTimeoutEnv.c_str(), t.text, 1);
        // Never started, as the time-out is already known after construction.
        LoggerServer timed(0);
        ::unsetenv(LoggerServer::kTimeoutEnv.c_str());
        EXPECT_EQ(std::chrono::milliseconds(t.milliseconds), timed.GetTimeout());
    }
}

// A stop while a client holds its connection open does not wait for it.
TEST(LoggerServer, StopCutsOpenConnections)
{
    LoggerServer server(0);
    server.Start();
    ASSERT_TRUE(server.IsRunning());
    RawClient idle(server.GetPort());
    ASSERT_TRUE(idle.Send("GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Waiting for the answer makes sure this connection is accepted and idle between requests when
    // the stop comes.
    ASSERT_TRUE(idle.ReadAnswer(std::chrono::milliseconds(30000)));
    RawClient half(server.GetPort());
    // Only the request line is sent, so the server is still waiting for the rest of the headers.
    ASSERT_TRUE(half.Send("GET /GetLog HTTP/1.1\r\n"));
    server.Stop();
    EXPECT_TRUE(idle.ReadUntilClosed(std::chrono::milliseconds(30000)));
    EXPECT_TRUE(half.ReadUntilClosed(std::chrono::milliseconds(30000)));
}

} // namespace
} // namespace test
} // namespace tarn

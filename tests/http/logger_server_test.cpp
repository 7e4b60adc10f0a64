#include "http/logger_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarn {
namespace {

struct Reply
{
    int status = 0;
    std::string body;
};

Reply Ask(Poco::UInt16 port, const std::string& method, const std::string& uri, const std::string& body = "")
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Reply reply;
    reply.status = response.getStatus();
    Poco::StreamCopier::copyToString(in, reply.body);
    return reply;
}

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

    const struct {
        const char* method;
        const char* uri;
        const char* body;
    } cases[] = {{"GET", "/", ""}, {"GET", "/Nothing?x=1", ""}, {"POST", "/", "<commandRequest/>"}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].method + " " + cases[i].uri);
        Reply reply = Ask(port, cases[i].method, cases[i].uri, cases[i].body);
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ("Unknown Request\n", reply.body);
    }

    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_THROW(Ask(port, "GET", "/"), Poco::Exception);
    server.Stop();
}

TEST(LoggerServer, PortInUseLeavesTheServerStopped)
{
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress(Poco::UInt16(0)));
    LoggerServer server(taken.address().port());
    server.Start();
    EXPECT_FALSE(server.IsRunning());
}

TEST(LoggerServer, EnvironmentChoosesThePort)
{
    ::setenv(LoggerServer::kPortEnv.c_str(), "0", 1);
    LoggerServer server;
    ::unsetenv(LoggerServer::kPortEnv.c_str());
    server.Start();
    ASSERT_TRUE(server.IsRunning());
    EXPECT_NE(LoggerServer::kDefaultPort, server.GetPort());
    EXPECT_EQ(200, Ask(server.GetPort(), "GET", "/GetLog").status);
}

} // namespace
} // namespace tarn

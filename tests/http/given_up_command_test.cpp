#include "command/command_test_support.h"
#include "http/http_request_reactor.h"
#include "http/http_test_support.h"
#include "http/my_http_request_handler.h"
#include "http/my_http_request_handler_factory.h"
#include "http/test_commands.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBound(30000);

// One worker, held by a blocking command while a row's client sends and
// closes, so that the close has arrived before the worker looks at what it
// sent; a connection is then served whole, request after request, before
// the next one queued.
class GivenUpCommandTest : public TestCommandServerSuite
{
protected:
    void SetUp() override
    {
        TestCommandServerSuite::SetUp();
        std::signal(SIGPIPE, SIG_IGN);
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
        socket.listen(16);
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams();
        const HttpRequestReactor::Limits limits{milliseconds(600000), 1, 64, 64 * 1024 * 1024,
                                                MyHttpRequestHandler::kMaxBodySize};
        reactor_ = std::make_unique<HttpRequestReactor>(socket, new MyHttpRequestHandlerFactory(), params, limits);
        reactor_->Start();
        port_ = reactor_->GetPort();
    }
    void TearDown() override { reactor_.reset(); }

    // The worker waits in a command until Unblock.
    std::unique_ptr<RawClient> Block()
    {
        int target = 0;
        {
            std::lock_guard<std::mutex> lock(ranMutex);
            target = blocked + 1;
        }
        auto blocker = std::make_unique<RawClient>(port_);
        EXPECT_TRUE(blocker->Send(PostOf(RequestText("0", kBlocking))));
        std::unique_lock<std::mutex> lock(ranMutex);
        EXPECT_TRUE(ranChanged.wait_for(lock, kBound, [target] { return blocked == target; }));
        return blocker;
    }
    static void Unblock(RawClient& blocker)
    {
        release.set();
        EXPECT_TRUE(blocker.ReadAnswer(kBound));
    }

    std::unique_ptr<HttpRequestReactor> reactor_;
};

// A POST behind another request of a kept-alive connection was run although
// its client had closed: the worker took it without asking whether the
// client was still there.
TEST_F(GivenUpCommandTest, ACommandWhoseClientClosedIsNeverRunHoweverItReachedTheWorker)
{
    struct Case
    {
        const char* what;
        std::string first;            // sent first, answered before the rest when `then` is set
        std::string then;             // sent after the answer to the first
        std::vector<std::string> ids; // the commands that must not run
    };
    const std::vector<Case> cases = {
        {"a lone POST", PostOf(RequestText("a1", kCounted)), "", {"a1"}},
        {"a GET and a POST in one write", kGetLog + PostOf(RequestText("b1", kCounted)), "", {"b1"}},
        {"a POST just after the answer to a GET", kGetLog, PostOf(RequestText("c1", kCounted)), {"c1"}},
        {"a POST and a POST", PostOf(RequestText("d1", kCounted)) + PostOf(RequestText("d2", kCounted)), "",
         {"d1", "d2"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        {
            RawClient client(port_);
            std::unique_ptr<RawClient> blocker;
            if (c.then.empty()) {
                blocker = Block();
                ASSERT_TRUE(client.Send(c.first));
            } else {
                ASSERT_TRUE(client.Send(c.first));
                ASSERT_TRUE(client.ReadAnswer(kBound));
                blocker = Block();
                ASSERT_TRUE(client.Send(c.then));
            }
            client.Close();
            Unblock(*blocker);
        }
        // Served by the one worker only once the closed connection is done.
        const std::string after = "after" + std::to_string(i);
        RawClient next(port_);
        ASSERT_TRUE(next.Send(PostOf(RequestText(after.c_str(), kCounted))));
        ASSERT_TRUE(next.ReadAnswer(kBound)) << next.Received();
        EXPECT_EQ("SUCCESS", ParseReply(next.Body()).status);
        EXPECT_EQ(1u, Runs(after));
        for (const std::string& id : c.ids)
            EXPECT_EQ(0u, Runs(id)) << id;
    }
}

} // namespace
} // namespace test
} // namespace tarn

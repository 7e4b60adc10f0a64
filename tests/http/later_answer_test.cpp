#include "command/command_test_support.h"
#include "command/receive_request_command_executor.h"
#include "common/constants.h"
#include "http/http_request_reactor.h"
#include "http/http_test_support.h"
#include "http/my_http_request_handler.h"
#include "http/my_http_request_handler_factory.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Semaphore.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarn {
namespace test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBound(30000);

bool WaitForCondition(const std::function<bool()>& condition, milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// The network reset holds the lifecycle lane until released; the logging
// stop answers at once once it runs.
std::atomic<int> g_resets{0};
std::atomic<int> g_stops{0};
Poco::Semaphore g_release(0, 8);

class HeldCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;
    SendReplyCommandPtr Execute() override
    {
        if (GetName() == kCommandNetworkReset) {
            ++g_resets;
            g_release.tryWait(30000);
        } else {
            ++g_stops;
        }
        return CreateSuccessReply();
    }
};

// A request that waits its turn as a queued job held no worker only once
// its answer could come later: its connection waits for the answer,
// requests sent behind it keep their order, and the workers serve others.
TEST(LaterAnswer, AJoiningRequestHoldsNoWorkerAndItsConnectionGoesOnAfterItsAnswer)
{
    std::signal(SIGPIPE, SIG_IGN);
    const ScopedCommandFactory factory(
        [](const std::string& id, const std::string& name, const Poco::XML::Node* data) -> ReceiveRequestCommandPtr {
            if (name == kCommandNetworkReset || name == kCommandLoggingStopForLogger)
                return std::make_shared<HeldCommand>(id, name, data);
            return nullptr;
        });
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
    socket.listen(16);
    // Two for the reset and the stop that waits for it, one for the rest.
    const HttpRequestReactor::Limits limits{milliseconds(600000), 3, 64, 64 * 1024 * 1024,
                                            MyHttpRequestHandler::kMaxBodySize};
    HttpRequestReactor reactor(socket, new MyHttpRequestHandlerFactory(), new Poco::Net::HTTPServerParams(), limits);
    reactor.Start();
    const Poco::UInt16 port = reactor.GetPort();

    RawClient reset(port);
    ASSERT_TRUE(reset.Send(PostOf(RequestText("r", kCommandNetworkReset))));
    ASSERT_TRUE(WaitForCondition([] { return g_resets.load() == 1; }, kBound));
    RawClient waiting(port);
    ASSERT_TRUE(waiting.Send(PostOf(RequestText("w", kCommandLoggingStopForLogger))));
    ASSERT_TRUE(WaitForCondition([] { return ReceiveRequestCommandExecutor::LifecycleWaitingForTest() == 1; },
                                 kBound));
    // An equal stop, and a page behind it on the same connection.
    RawClient joining(port);
    ASSERT_TRUE(joining.Send(PostOf(RequestText("j", kCommandLoggingStopForLogger)) + kGetLog));
    ASSERT_TRUE(WaitForCondition([] { return ReceiveRequestCommandExecutor::LifecycleWaitingForTest() == 2; },
                                 kBound));
    // Its worker is free: pages are answered, one after another.
    for (int i = 0; i < 3; ++i) {
        RawClient page(port);
        ASSERT_TRUE(page.Send(kGetLog));
        ASSERT_TRUE(page.ReadAnswer(kBound));
        EXPECT_EQ("SUCCESS\n", page.Body());
    }
    // The stop waiting within the lane's bound holds its worker; the equal
    // one holds none.
    EXPECT_EQ(1, ReceiveRequestCommandExecutor::LifecycleThreadsWaitingForTest());
    EXPECT_EQ("", joining.Received());

    g_release.set();
    ASSERT_TRUE(reset.ReadAnswer(kBound));
    ASSERT_TRUE(waiting.ReadAnswer(kBound));
    EXPECT_EQ("w", ParseReply(waiting.Body()).id);
    EXPECT_EQ("SUCCESS", ParseReply(waiting.Body()).status);
    // The answer of its own id, then the page's, on the connection kept.
    ASSERT_TRUE(WaitForCondition([&] {
        joining.ReadUntilClosed(milliseconds(50));
        return joining.Received().find("SUCCESS\n", joining.Received().find("</commandResponse>")) !=
               std::string::npos;
    }, kBound)) << joining.Received();
    EXPECT_EQ("j", ParseReply(joining.Body()).id);
    EXPECT_EQ("SUCCESS", ParseReply(joining.Body()).status);
    EXPECT_EQ(1, g_stops.load());
    EXPECT_EQ(0, ReceiveRequestCommandExecutor::LifecycleWaitingForTest());
}

} // namespace
} // namespace test
} // namespace tarn

#include "http/request_deadline_watch.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <chrono>

namespace tarn {
namespace test {
namespace {

// A loopback connection: the server's end as a connection would hold it,
// and the client's.
struct Connection
{
    Connection() : listener(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        client.connect(listener.address());
        served = listener.acceptConnection();
        client.setReceiveTimeout(Poco::Timespan(10, 0));
    }

    // True when the client sees its connection end (not a time-out).
    bool ClientSeesTheEnd()
    {
        char byte = 0;
        try {
            return client.receiveBytes(&byte, 1) == 0;
        } catch (const Poco::TimeoutException&) {
            return false;
        } catch (const Poco::Exception&) {
            return true;
        }
    }

    Poco::Net::ServerSocket listener;
    Poco::Net::StreamSocket client;
    Poco::Net::StreamSocket served;
};

// A connection that began before the stop, and one taken from the queue
// after it (too late for the server's stop notice), are both cut: neither
// holds the stop for its whole time-out.
TEST(RequestDeadlineWatch, StopCutsRunningConnectionsAndThoseThatBeginAfterIt)
{
    // A time-out far beyond the client's wait: only the stop can end them.
    RequestDeadlineWatch::Ptr watch = new RequestDeadlineWatch(std::chrono::milliseconds(600000));
    Connection before;
    Connection after;
    ASSERT_TRUE(watch->accept(before.served));
    watch->BeginConnection(before.served);
    ASSERT_TRUE(watch->accept(after.served));

    watch->Stop();
    watch->BeginConnection(after.served);

    EXPECT_TRUE(before.ClientSeesTheEnd());
    EXPECT_TRUE(after.ClientSeesTheEnd());
    watch->EndConnection(before.served);
    watch->EndConnection(after.served);
}

} // namespace
} // namespace test
} // namespace tarn

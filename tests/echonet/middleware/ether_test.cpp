/*
 * Runs the ether_ calls against real UDP sockets on loopback and checks what arrives, what is
 * printed and which descriptors stay open. A delivery test opens two contexts, sends through Send
 * and waits in ReceivePayload for its own payload, so a stray datagram cannot pass for the
 * expected one. BoundPort and IsOpenDescriptor ask the kernel about a socket, so the tests need
 * not rely on the context's fields alone. Error lines go to standard output, so a StdoutCapture
 * has to exist before the call whose text is compared.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "echonet/middleware/ether.h"
#include "echonet/middleware/middleware_test_support.h"

namespace tarn {
namespace test {
namespace {

// A context on the loopback interface, so that multicast never leaves the
// machine.
EtherContext LoopbackContext(uint16_t port)
{
    EtherContext ctx;
    ctx.localPort = port;
    ctx.interfaceAddress = LoopbackAddress();
    return ctx;
}

// Waits for the datagram holding payload; datagrams of other test processes
// on a shared port are passed over. The wait only guards against a hang.
bool ReceivePayload(EtherContext& ctx, const std::string& payload)
{
    unsigned char buffer[2048];
    // A foreign datagram uses up one turn, so at most 50 are read before giving up. Silence ends
    // the wait sooner: a single poll without data for 2000 ms returns false.
    for (int turn = 0; turn < 50; ++turn) {
        pollfd readable{ctx.socket, POLLIN, 0};
        if (poll(&readable, 1, 2000) <= 0) {
            return false;
        }
        const int n = ether_recv(&ctx, buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)) == payload) {
            return true;
        }
    }
    return false;
}

int Send(EtherContext& ctx, const std::string& payload, const char* address, uint16_t port)
{
    return ether_send(&ctx, reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()),
                      address, port);
}

// Gives the port in host order, or 0 when getsockname fails. No test expects 0, so a failed query
// shows up as a port mismatch.
uint16_t BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

bool IsOpenDescriptor(int fd)
{
    // F_GETFD changes nothing and fails on a number that is not an open descriptor, so the probe
    // has no side effect on the socket.
    return fcntl(fd, F_GETFD) != -1;
}

TEST(Ether, GroupDatagramReachesASecondSocketOnLoopback)
{
    const uint16_t senderPort = FreeUdpPort();
    const uint16_t receiverPort = FreeUdpPort();
    EtherContext sender = LoopbackContext(senderPort);
    EtherContext receiver = LoopbackContext(receiverPort);
    ASSERT_EQ(0, ether_open(&sender));
    ASSERT_EQ(0, ether_open(&receiver));
    EXPECT_EQ(senderPort, BoundPort(sender.socket));

    const std::string payload = UniquePayload("group");
    // The null address selects the multicast group, while the port still has to be the receiver's,
    // because the two sockets are bound to different ports.
    EXPECT_EQ(static_cast<int>(payload.size()), Send(sender, payload, nullptr, receiverPort));
    ASSERT_TRUE(ReceivePayload(receiver, payload));
    // ether_recv records where the last datagram came from. The port there is in network order and
    // needs ntohs; the address is compared as stored.
    EXPECT_EQ(AF_INET, receiver.lastSender.sin_family);
    EXPECT_EQ(senderPort, ntohs(receiver.lastSender.sin_port));
    EXPECT_EQ(LoopbackAddress(), receiver.lastSender.sin_addr.s_addr);

    // A unicast reply to the sender's address and port.
    const std::string reply = UniquePayload("reply");
    EXPECT_EQ(static_cast<int>(reply.size()), Send(receiver, reply, "127.0.0.1", senderPort));
    EXPECT_TRUE(ReceivePayload(sender, reply));

    EXPECT_EQ(0, ether_close(&sender));
    EXPECT_EQ(0, ether_close(&receiver));
    EXPECT_EQ(-1, sender.socket);
}

TEST(Ether, DefaultsArePort3610AndTheEchonetGroup)
{
    // Port 0 binds 3610; a send without address or group goes to
    // 224.0.23.0:3610. Other processes may share 3610, hence the payload.
    EtherContext receiver = LoopbackContext(0);
    EtherContext sender = LoopbackContext(FreeUdpPort());
    ASSERT_EQ(0, ether_open(&receiver));
    ASSERT_EQ(0, ether_open(&sender));
    EXPECT_EQ(kEtherPort, BoundPort(receiver.socket));

    const std::string payload = UniquePayload("default group");
    EXPECT_EQ(static_cast<int>(payload.size()), Send(sender, payload, nullptr, 0));
    EXPECT_TRUE(ReceivePayload(receiver, payload));
    ether_close(&sender);
    ether_close(&receiver);
}

TEST(Ether, AGroupOfTheContextIsJoinedAndSentTo)
{
    EtherContext receiver = LoopbackContext(FreeUdpPort());
    EtherContext sender = LoopbackContext(FreeUdpPort());
    // Both contexts need the same group: the receiver's decides what it joins, the sender's where
    // a send without an address goes.
    receiver.groupAddress = "239.255.36.10";
    sender.groupAddress = "239.255.36.10";
    ASSERT_EQ(0, ether_open(&receiver));
    ASSERT_EQ(0, ether_open(&sender));
    const std::string payload = UniquePayload("own group");
    EXPECT_EQ(static_cast<int>(payload.size()), Send(sender, payload, nullptr, receiver.localPort));
    EXPECT_TRUE(ReceivePayload(receiver, payload));
    ether_close(&sender);
    ether_close(&receiver);
}

TEST(Ether, ASecondOpenFailsAndKeepsTheFirstSocket)
{
    EtherContext ctx = LoopbackContext(FreeUdpPort());
    ASSERT_EQ(0, ether_open(&ctx));
    const int first = ctx.socket;
    // Started after the successful open, so the captured text belongs to the refused one alone.
    StdoutCapture out;
    EXPECT_EQ(-1, ether_open(&ctx));
    EXPECT_EQ("ether_open: already opend. (" + std::to_string(first) + ")\n", out.Text());
    EXPECT_EQ(first, ctx.socket);
    EXPECT_TRUE(IsOpenDescriptor(first));
    EXPECT_EQ(ctx.localPort, BoundPort(first));
    EXPECT_EQ(0, ether_close(&ctx));
    EXPECT_FALSE(IsOpenDescriptor(first));
}

TEST(Ether, ClosingAClosedContextGivesZero)
{
    // A context that was never opened already holds -1 as its socket, which is the same state a
    // close leaves behind.
    EtherContext ctx;
    EXPECT_EQ(0, ether_close(&ctx));
    EXPECT_EQ(-1, ctx.socket);
    ctx = LoopbackContext(FreeUdpPort());
    ASSERT_EQ(0, ether_open(&ctx));
    EXPECT_EQ(0, ether_close(&ctx));
    EXPECT_EQ(0, ether_close(&ctx));
}

// Descriptor 0 counted as closed: it was never closed and stayed bound.
TEST(Ether, DescriptorZeroIsARealSocket)
{
    // Standard input is saved first, since the test needs number 0 free: POSIX hands out the
    // lowest unused descriptor, so the next socket becomes 0.
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
    EtherContext ctx = LoopbackContext(FreeUdpPort());
    const int opened = ether_open(&ctx);
    // Results are only collected until standard input is back. A failing assertion in between
    // could leave the test with descriptor 0 still closed.
    const int socketAfterOpen = ctx.socket;
    StdoutCapture out;
    const int secondOpen = ether_open(&ctx);
    const std::string printed = out.Text();
    const int closed = ether_close(&ctx);
    // Has to be asked before dup2, which makes descriptor 0 valid again whatever ether_close did.
    const bool stillOpen = IsOpenDescriptor(0);
    dup2(savedStdin, 0);
    close(savedStdin);

    EXPECT_EQ(0, opened);
    EXPECT_EQ(0, socketAfterOpen);
    EXPECT_EQ(-1, secondOpen);
    EXPECT_EQ("ether_open: already opend. (0)\n", printed);
    EXPECT_EQ(0, closed);
    EXPECT_EQ(-1, ctx.socket);
    EXPECT_FALSE(stillOpen);
}

TEST(Ether, FailuresPrintTheirLineAndLeaveTheContextClosed)
{
    const uint16_t taken = FreeUdpPort();
    // A socket bound without SO_REUSEADDR keeps the port to itself.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(taken);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));

    const struct
    {
        const char* what;
        // Port 0 asks the loop for a fresh free port, so that the bind succeeds and the later step
        // is the one that fails.
        uint16_t port;
        const char* group;
        std::string line;
    } rows[] = {
        {"port in use", taken, nullptr, "ether_open: bind error. [port=" + std::to_string(taken) + "] (" +
                                            std::to_string(EADDRINUSE) + ")\n"},
        {"no multicast group", 0, "127.0.0.1", "ether_open: setsockopt IP_ADD_MEMBERSHIP error. ("},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EtherContext ctx = LoopbackContext(rows[i].port != 0 ? rows[i].port : FreeUdpPort());
        ctx.groupAddress = rows[i].group;
        StdoutCapture out;
        EXPECT_EQ(-1, ether_open(&ctx)) << "row " << i << " " << rows[i].what;
        // rfind with position 0 tests for a prefix. The bind row spells out the whole line with
        // EADDRINUSE, while the membership row stops before the error number.
        EXPECT_EQ(0U, out.Text().rfind(rows[i].line, 0)) << "row " << i << " " << rows[i].what << ": " << out.Text();
        // In the membership row the bind has already succeeded, so -1 here shows that a late
        // failure resets the context too.
        EXPECT_EQ(-1, ctx.socket) << "row " << i << " " << rows[i].what;
    }
    close(holder);
}

TEST(Ether, MissingArgumentsAndClosedSocketsFail)
{
    unsigned char buffer[16] = {};
    EXPECT_EQ(-1, ether_open(nullptr));
    EXPECT_EQ(-1, ether_close(nullptr));
    EXPECT_EQ(-1, ether_send(nullptr, buffer, 1, nullptr, 0));
    EXPECT_EQ(-1, ether_recv(nullptr, buffer, sizeof buffer));
    EtherContext ctx;
    EXPECT_EQ(-1, ether_send(&ctx, nullptr, 1, nullptr, 0));
    EXPECT_EQ(-1, ether_recv(&ctx, nullptr, sizeof buffer));

    StdoutCapture out;
    EXPECT_EQ(-1, ether_send(&ctx, buffer, 1, "127.0.0.1", FreeUdpPort()));
    EXPECT_EQ(-1, ether_recv(&ctx, buffer, sizeof buffer));
    // The closed context holds -1, which the system calls reject with EBADF. Both lines are
    // compared in call order, and nothing else may be printed.
    EXPECT_EQ("ether_send: send error. (" + std::to_string(EBADF) + ")\nether_recv: recv error. (" +
                  std::to_string(EBADF) + ")\n",
              out.Text());
}

} // namespace
} // namespace test
} // namespace tarn

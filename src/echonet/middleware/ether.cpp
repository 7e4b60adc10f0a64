/*
 * Runs one IPv4 socket through its life, with the EtherContext as the only state shared between
 * calls. ether_open works on a local descriptor and stores it in the context once every step has
 * succeeded, so a failed step leaves nothing half open. ether_send and ether_recv hand the stored
 * descriptor straight to the system and therefore need a successful ether_open first. ether_close
 * marks the context closed again, after which it can be reopened.
 */
#include "echonet/middleware/ether.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/constants.h"

namespace tarn {

namespace {

const char* GroupOf(const EtherContext& ctx)
{
    return ctx.groupAddress != nullptr ? ctx.groupAddress : kEchonetMulticastGroup.c_str();
}

bool IsOpen(const EtherContext& ctx)
{
    return ctx.socket >= 0;
}

// Closes fd after a failed step of ether_open; errno of that step is kept.
int FailOpen(int fd)
{
    // close may set errno itself, so the value is held across the call.
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

} // namespace

int ether_open(EtherContext* ctx)
{
    if (ctx == nullptr) {
        return -1;
    }
    // A second open is refused here, because overwriting the stored descriptor would leak the
    // socket it names.
    if (IsOpen(*ctx)) {
        printf("ether_open: already opend. (%d)\n", ctx->socket);
        return -1;
    }
    if (ctx->socketType == 0) {
        ctx->socketType = SOCK_DGRAM;
    }
    const int fd = socket(AF_INET, ctx->socketType, 0);
    if (fd < 0) {
        printf("ether_open: socket(AF_INET) error.(%d)\n", errno);
        return -1;
    }
    const uint16_t port = ctx->localPort != 0 ? ctx->localPort : kEtherPort;
    // A datagram socket is bound whatever clientFlag says; a stream socket is bound unless
    // clientFlag is 1.
    if (ctx->socketType == SOCK_DGRAM || ctx->clientFlag != 1) {
        const int on = 1;
        // Has to come before bind, which is the call that consults the option.
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            printf("ether_open: setsockopt error.");
            return FailOpen(fd);
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            printf("ether_open: bind error. [port=%d] (%d)\n", port, errno);
            return FailOpen(fd);
        }
    }
    if (ctx->socketType == SOCK_DGRAM) {
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = inet_addr(GroupOf(*ctx));
        membership.imr_interface.s_addr = ctx->interfaceAddress;
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
            printf("ether_open: setsockopt IP_ADD_MEMBERSHIP error. (%d)\n", errno);
            return FailOpen(fd);
        }
        // The membership above only governs receiving. Outgoing multicast follows its own option,
        // set when a particular interface was chosen; with 0 the system picks one.
        if (ctx->interfaceAddress != 0) {
            in_addr interface{};
            interface.s_addr = ctx->interfaceAddress;
            if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) {
                printf("ether_open: setsockopt IP_MULTICAST_IF error. (%d)\n", errno);
                return FailOpen(fd);
            }
        }
    }
    ctx->socket = fd;
    return 0;
}

int ether_close(EtherContext* ctx)
{
    if (ctx == nullptr) {
        return -1;
    }
    if (!IsOpen(*ctx)) {
        return 0;
    }
    close(ctx->socket);
    // Without the reset a second ether_close would close a descriptor number that the process may
    // have reused meanwhile.
    ctx->socket = -1;
    return 0;
}

int ether_send(EtherContext* ctx, const unsigned char* data, int length, const char* address, uint16_t port)
{
    if (ctx == nullptr || data == nullptr || length < 0) {
        return -1;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = inet_addr(address != nullptr ? address : GroupOf(*ctx));
    destination.sin_port = htons(port != 0 ? port : kEtherPort);
    // Counted in int like the length, so the count cannot wrap.
    int sent = 0;
    // Continues behind whatever part the system accepted. A length of 0 never enters the loop and
    // returns 0 without sending; an error after a partial send returns the count so far instead of
    // -1.
    while (sent < length) {
        const ssize_t n = sendto(ctx->socket, data + sent, static_cast<size_t>(length - sent), 0,
                                 reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (n < 0) {
            printf("ether_send: send error. (%d)\n", errno);
            return sent == 0 ? -1 : sent;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int ether_recv(EtherContext* ctx, unsigned char* buffer, size_t size)
{
    if (ctx == nullptr || buffer == nullptr) {
        return -1;
    }
    // Read and written by recvfrom: it must hold the room of lastSender before each call.
    socklen_t senderSize = sizeof ctx->lastSender;
    const ssize_t n = recvfrom(ctx->socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&ctx->lastSender),
                               &senderSize);
    if (n < 0) {
        printf("ether_recv: recv error. (%d)\n", errno);
        return -1;
    }
    // 0 is a valid result, an empty datagram. Of a datagram longer than size, the excess is
    // discarded by the system.
    return static_cast<int>(n);
}

} // namespace tarn

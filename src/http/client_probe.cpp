#include "http/client_probe.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace tarn {

namespace {

// How long the client's reply (acknowledgement or reset) to the probe is
// awaited.
constexpr std::chrono::milliseconds kProbeBound(1000);

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

} // namespace

bool ClientProbe::Gone(int fd, bool http11, bool& ended, bool again)
{
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return false;
    if (got < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    // The input ended with the request (a body up to the end): the client
    // waits for the answer.
    if (ended && !again)
        return false;
    ended = true;
    if (!http11)
        return false;
    // Once what the socket holds is acknowledged, the probe is sent; its
    // acknowledgement tells that the client reads, a reset that it closed.
    const auto end = std::chrono::steady_clock::now() + kProbeBound;
    bool probed = false;
    int waitMs = 0;
    for (;;) {
        pollfd event{fd, 0, 0};
        if (::poll(&event, 1, waitMs) > 0 && (event.revents & (POLLERR | POLLHUP)) != 0)
            return true;
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0) {
            if (probed)
                return false;
            const ssize_t sent = ::send(fd, kContinue.data(), kContinue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0)
                return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            // A client whose window is shut is served.
            if (static_cast<std::size_t>(sent) != kContinue.size())
                return false;
            probed = true;
            waitMs = 0;
            continue;
        }
        // A client whose window stays shut is served.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        waitMs = 1;
    }
}

} // namespace tarn

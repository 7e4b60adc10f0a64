#pragma once

#include <cstdint>

#include "echonet/el_host_app.h"
#include "support/udp_port.h"

namespace tarn {
namespace test {

// Points the host's exchanges at loopback while it lives: fresh local and
// remote ports (so that parallel test processes do not meet) and the
// multicast interface 127.0.0.1. The settings before are put back.
class LoopbackNetwork
{
public:
    explicit LoopbackNetwork(unsigned replyTimeoutMs = 500)
        : saved_(el_host_network()), remotePort_(FreeUdpPort()), localPort_(FreeUdpPort())
    {
        el_host_network().localPort = localPort_;
        el_host_network().remotePort = remotePort_;
        el_host_network().interfaceAddress = LoopbackAddress();
        el_host_network().replyTimeoutMs = replyTimeoutMs;
    }
    ~LoopbackNetwork() { el_host_network() = saved_; }
    LoopbackNetwork(const LoopbackNetwork&) = delete;
    LoopbackNetwork& operator=(const LoopbackNetwork&) = delete;

    // Where the peer listens, and where the host's socket is bound.
    uint16_t RemotePort() const { return remotePort_; }
    uint16_t LocalPort() const { return localPort_; }

private:
    ElHostNetwork saved_;
    uint16_t remotePort_;
    uint16_t localPort_;
};

} // namespace test
} // namespace tarn

#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace tarn {

// The ECHONET Lite UDP port, used when a context or a send names port 0.
constexpr uint16_t kEtherPort = 3610;

// One UDP socket of one exchange, owned by the caller. A default-made
// context is closed, datagram, port 3610, default group, any interface.
struct EtherContext
{
    // -1 (any negative value) when closed; 0 is a real descriptor.
    int socket = -1;
    // SOCK_DGRAM (the only type the system uses) or SOCK_STREAM; 0 becomes
    // SOCK_DGRAM when the socket is opened.
    int socketType = SOCK_DGRAM;
    // Stream type only: 1 means a connecting client, which is not bound.
    int clientFlag = 0;
    // Host order; 0 means kEtherPort.
    uint16_t localPort = 0;
    // IPv4 address in network order; 0 means any interface, anything else
    // selects the multicast interface.
    uint32_t interfaceAddress = 0;
    // The sender of the datagram last received.
    sockaddr_in lastSender{};
    // Dotted-quad group joined and sent to by default; null means the
    // ECHONET Lite group.
    const char* groupAddress = nullptr;
};

} // namespace tarn

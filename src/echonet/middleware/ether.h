#pragma once

#include <cstddef>
#include <cstdint>

#include "echonet/middleware/ether_context.h"

namespace tarn {

// The host stack's UDP transport: one socket per exchange, bound to the
// context's port and joined to its multicast group. Lines are printed to
// standard output whatever MidDebugFlags says.

// 0 with ctx->socket set; -1 on any failure (the context stays closed).
int ether_open(EtherContext* ctx);
// 0, also when nothing was open; -1 for a missing context.
int ether_close(EtherContext* ctx);
// Sends length bytes to address (dotted quad; null: the context's group)
// and port (0: kEtherPort). The bytes sent, or -1 when none could be.
int ether_send(EtherContext* ctx, const unsigned char* data, int length, const char* address, uint16_t port);
// One datagram into buffer; its sender goes to ctx->lastSender. The length
// received, or -1. Blocks: callers wait for readability first.
int ether_recv(EtherContext* ctx, unsigned char* buffer, size_t size);

} // namespace tarn

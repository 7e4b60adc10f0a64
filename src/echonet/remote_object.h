#pragma once

#include <cstdint>

#include "echonet/middleware/node_profile_area.h"

namespace tarn {

// One node that answered a search.
struct RemoteObject
{
    // Dotted quad of the node's IPv4 address.
    char address[16];
    uint16_t port;
    // The node profile's EOJ, later the object last asked for its version.
    uint32_t eoj;
    // EDT of 0x82 of the object last asked.
    uint8_t version[4];
    // Only 0xD6 is filled by a search.
    NodeProfileArea nodeProfile;
};

} // namespace tarn

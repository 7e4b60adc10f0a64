#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "echonet/el_host_frame.h"

namespace tarn {

// The ECHONET Lite host: the one place that talks ECHONET Lite on the
// network. Each exchange runs alone under one process-wide lock, on a
// socket of its own.
class ElHost
{
public:
    virtual ~ElHost() = default;

    // Searches the nodes on the network and reads every readable property of
    // each of their objects: 0 when a node answered (its reply and its
    // objects' replies are in frames), -1 otherwise.
    int Search(const ElHostFrameList& frames);
    // Reads epcs (and 0x8A, 0x8D, 0x83: who answers) of the object eoj of the node at address:
    // 0 with the reply appended to frames, -1 otherwise.
    int Read(const ElHostFrameList& frames, uint32_t eoj, const std::vector<uint8_t>& epcs,
             const std::string& address);
    // Writes epc of the object eoj of the node at address from its value
    // text: false on success, true on failure (a value that cannot be made
    // into bytes fails before anything is sent).
    bool Write(uint8_t epc, const std::string& value, uint32_t eoj, const std::string& deviceType,
               const std::string& makerCode, const std::string& address);
};

} // namespace tarn

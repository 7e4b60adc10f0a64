#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {
namespace rs485d {

// What the daemon received and sent in one exchange.
struct ExchangeRecord
{
    // One address of the block that carried anything.
    struct Slot
    {
        int address = 0;
        std::vector<uint8_t> line;     // the port-parameter or network slot
        uint8_t addressByte = 0;       // byte 0 of the device slot
        uint16_t frameLength = 0;      // bytes 1-2 of the device slot
        std::vector<uint8_t> frame;    // the request frame, at most the frame area
        bool asked = false;            // handed to a simulated device
        uint8_t lineStatus = 0;        // reply slot status byte
        uint16_t replyLength = 0;      // reply slot length field
        std::vector<uint8_t> reply;    // reply slot frame
    };

    uint64_t sequence = 0;
    // False when the connection ended before the whole block came.
    bool complete = false;
    uint32_t length = 0;     // the block's length field
    int kind = 0;
    int channel = 0;
    int headerChannel = 0;   // kind 1 only
    int headerBaud = 0;      // kind 1 only
    uint32_t status = 0;     // the daemon status word sent (or meant)
    // Another connection of the same channel was open meanwhile.
    bool overlap = false;
    std::vector<std::string> faults;
    // The reply bytes sent (or about to be: the record is made just before).
    size_t bytesSent = 0;
    std::vector<uint8_t> block;  // the bytes received
    std::vector<Slot> slots;

    // One line for the record file.
    std::string ToLine() const;
    const Slot* FindSlot(int address) const;
};

} // namespace rs485d
} // namespace tarn

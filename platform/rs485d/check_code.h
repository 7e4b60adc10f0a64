#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {
namespace rs485d {

// The check codes of the simulated devices, written here apart from the
// system's own so that each checks the other.
class CheckCode
{
public:
    // CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF).
    static uint16_t Crc16(const uint8_t* data, size_t length);
    // Appends the CRC, low byte first.
    static void AppendCrc16(std::vector<uint8_t>& frame);
    // True when the frame ends in the CRC of the bytes before it.
    static bool HasValidCrc16(const std::vector<uint8_t>& frame);

    // Whether the name is one of the text-protocol forms BCC-1 to BCC-4
    // (compared ignoring case).
    static bool IsAsciiForm(const std::string& form);
    // The code of the form over the frame bytes before it: BCC-1 one raw
    // byte, the XOR of the low 7 bits of every byte but the first; BCC-2 the
    // 8-bit sum of every byte but the first, BCC-3 of every byte, BCC-4 the
    // BCC-1 value, the last three as two upper-case hex characters.
    static std::vector<uint8_t> Ascii(const std::string& form, const uint8_t* data, size_t length);
};

} // namespace rs485d
} // namespace tarn

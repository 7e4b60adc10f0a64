#pragma once

// Reply frames of field devices made by hand for the tests, with their check
// codes computed here independently of the code under test.

#include <cstdio>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// Modbus RTU CRC-16 appended, low byte first.
inline std::vector<unsigned char> WithCrc(std::vector<unsigned char> frame)
{
    unsigned crc = 0xFFFF;
    for (unsigned char byte : frame) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
    }
    frame.push_back(static_cast<unsigned char>(crc & 0xFF));
    frame.push_back(static_cast<unsigned char>(crc >> 8));
    return frame;
}

// STX, address, data, BCC-2 (8-bit sum of the bytes after STX, upper-case
// hexadecimal), ETX; breakCheck spoils the check code.
inline std::vector<unsigned char> AsciiReply(const std::string& address, const std::string& data,
                                             bool breakCheck = false)
{
    const std::string body = address + data;
    unsigned sum = 0;
    for (char c : body) {
        sum += static_cast<unsigned char>(c);
    }
    char code[3];
    std::snprintf(code, sizeof code, "%02X", (sum + (breakCheck ? 1 : 0)) & 0xFF);
    std::vector<unsigned char> frame = {0x02};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), code, code + 2);
    frame.push_back(0x03);
    return frame;
}

} // namespace test
} // namespace tarn

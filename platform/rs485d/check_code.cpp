/*
 * Computes the check codes that close the simulated devices' frames: a CRC for binary frames, and
 * sums or XORs for text ones. Appending and verifying the CRC share one calculation, and both rely
 * on the low byte standing first. Text form names are upper-cased before they are compared.
 */
#include "check_code.h"

#include <cctype>
#include <cstdio>

namespace tarn {
namespace rs485d {
namespace {

std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Only the low 8 bits count: 0x1A5 gives the characters A and 5. The third array element holds
// snprintf's terminating zero.
std::vector<uint8_t> HexPair(unsigned value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return {static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1])};
}

} // namespace

uint16_t CheckCode::Crc16(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

void CheckCode::AppendCrc16(std::vector<uint8_t>& frame)
{
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool CheckCode::HasValidCrc16(const std::vector<uint8_t>& frame)
{
    // The shortest valid frame is one data byte and the two CRC bytes; this also keeps the
    // subtraction below from wrapping.
    if (frame.size() < 3) {
        return false;
    }
    const size_t n = frame.size() - 2;
    const uint16_t crc = Crc16(frame.data(), n);
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

bool CheckCode::IsAsciiForm(const std::string& form)
{
    const std::string name = Upper(form);
    return name == "BCC-1" || name == "BCC-2" || name == "BCC-3" || name == "BCC-4";
}

// For the bytes 02 31 32 (hex), BCC-1 gives the byte 03, BCC-2 the text 63, BCC-3 the text 65 and
// BCC-4 the text 03. An unknown form gives an empty code.
std::vector<uint8_t> CheckCode::Ascii(const std::string& form, const uint8_t* data, size_t length)
{
    const std::string name = Upper(form);
    unsigned xor7 = 0;
    unsigned sumAll = 0;
    unsigned sumSkipFirst = 0;
    for (size_t i = 0; i < length; ++i) {
        sumAll += data[i];
        if (i > 0) {
            xor7 ^= data[i] & 0x7Fu;
            sumSkipFirst += data[i];
        }
    }
    if (name == "BCC-1") {
        return {static_cast<uint8_t>(xor7)};
    }
    if (name == "BCC-2") {
        return HexPair(sumSkipFirst);
    }
    if (name == "BCC-3") {
        return HexPair(sumAll);
    }
    if (name == "BCC-4") {
        return HexPair(xor7);
    }
    return {};
}

} // namespace rs485d
} // namespace tarn

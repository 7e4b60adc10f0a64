/*
 * Computes frame check codes in two output forms: the 16-bit CRCs become two raw bytes, low byte
 * first, while sums, the 7-bit XOR and the LRC can be had as two hex characters from HexByte. Both
 * CRCs run each byte through a table built at compile time. When the byte buffer cannot be
 * allocated, the returned holder has size 0, so callers check size before they read data. Fcs16
 * can also return an empty pointer.
 */
#include "common/check_sum.h"

#include <array>
#include <cstdio>

namespace tarn {

namespace {

// Entry i is the 8-step reflected shift of i with the given polynomial; both
// tables are fixed at build time.
constexpr std::array<uint16_t, 256> MakeReflectedTable(uint16_t polynomial)
{
    std::array<uint16_t, 256> table{};
    for (unsigned int i = 0; i < 256; ++i) {
        unsigned int v = i;
        for (int step = 0; step < 8; ++step) {
            // Entry 0x80 halves to 1 in seven steps, and the eighth turns it into the polynomial
            // itself.
            v = (v & 1U) != 0 ? (v >> 1) ^ polynomial : v >> 1;
        }
        table[i] = static_cast<uint16_t>(v);
    }
    return table;
}

// Byte-at-a-time table form of the bit-by-bit Modbus CRC; same results.
constexpr std::array<uint16_t, 256> kCrc16Table = MakeReflectedTable(0xA001);
// The FCS-16 table of RFC 1662.
constexpr std::array<uint16_t, 256> kFcs16Table = MakeReflectedTable(0x8408);

constexpr uint16_t kFcs16Init = 0xFFFF;
constexpr uint16_t kFcs16GoodResidue = 0xF0B8;

std::shared_ptr<ByteDataHolder> LowByteFirst(unsigned int value)
{
    auto holder = std::make_shared<ByteDataHolder>(2);
    if (holder->size == 2) {
        holder->data[0] = static_cast<unsigned char>(value & 0xFF);
        holder->data[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    return holder;
}

// Two hex characters in a 4-byte buffer (room for the terminator), size 2.
std::shared_ptr<ByteDataHolder> HexByte(unsigned int value, bool upperCase)
{
    auto holder = std::make_shared<ByteDataHolder>(4);
    if (holder->data == nullptr) {
        return holder;
    }
    // The mask limits the text to two digits plus terminator: 0x1A5 is written as A5.
    std::snprintf(reinterpret_cast<char*>(holder->data), 4, upperCase ? "%02X" : "%02x", value & 0xFF);
    holder->size = 2;
    return holder;
}

} // namespace

std::shared_ptr<ByteDataHolder> CheckSum::Crc16(const unsigned char* data, size_t length)
{
    unsigned int crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        // For the single byte 0x01 the index is 0xFE, the entry 0x8081 and the result 0x807E, sent
        // as 7E 80.
        crc = (crc >> 8) ^ kCrc16Table[(crc ^ data[i]) & 0xFF];
    }
    return LowByteFirst(crc);
}

std::shared_ptr<ByteDataHolder> CheckSum::Fcs16(const unsigned char* data, size_t length)
{
    if (data == nullptr) {
        return nullptr;
    }
    return LowByteFirst(Fcs16Raw(data, length) ^ 0xFFFFU);
}

uint16_t CheckSum::Fcs16Raw(const unsigned char* data, size_t length)
{
    unsigned int fcs = kFcs16Init;
    if (data == nullptr) {
        return static_cast<uint16_t>(fcs);
    }
    for (size_t i = 0; i < length; ++i) {
        fcs = (kFcs16Table[(fcs ^ data[i]) & 0xFF] ^ (fcs >> 8)) & 0xFFFF;
    }
    return static_cast<uint16_t>(fcs);
}

bool CheckSum::IsFcs16Valid(const unsigned char* data, size_t length)
{
    // Running the register over the data and its inverted FCS ends at this constant when the frame
    // is intact. Zero length leaves 0xFFFF and is rejected.
    return data != nullptr && Fcs16Raw(data, length) == kFcs16GoodResidue;
}

int CheckSum::Bcc(const unsigned char* data, size_t length)
{
    unsigned int bcc = 0;
    for (size_t i = 0; i < length; ++i) {
        bcc ^= data[i];
    }
    return static_cast<int>(bcc);
}

int CheckSum::Xor7Bit(const unsigned char* data, size_t length)
{
    unsigned int value = 0;
    // Bytes 02 31 B2 give 0x31 ^ 0x32 = 0x03; a length of 0 or 1 gives 0.
    for (size_t i = 1; i < length; ++i) {
        value ^= data[i] & 0x7FU;
    }
    return static_cast<int>(value);
}

std::shared_ptr<ByteDataHolder> CheckSum::SumHex(const unsigned char* data, size_t length, bool upperCase)
{
    return SumHexFrom(data, length, upperCase, 0);
}

std::shared_ptr<ByteDataHolder> CheckSum::SumHexSkipFirst(const unsigned char* data, size_t length, bool upperCase)
{
    return SumHexFrom(data, length, upperCase, 1);
}

std::shared_ptr<ByteDataHolder> CheckSum::SumHexFrom(const unsigned char* data, size_t length, bool upperCase,
                                                     size_t first)
{
    unsigned int sum = 0;
    // When first is not below length nothing is added and the text is 00.
    for (size_t i = first; i < length; ++i) {
        sum = (sum + data[i]) & 0xFF;
    }
    return HexByte(sum, upperCase);
}

std::shared_ptr<ByteDataHolder> CheckSum::Xor7BitHex(const unsigned char* data, size_t length, bool upperCase)
{
    return HexByte(static_cast<unsigned int>(Xor7Bit(data, length)), upperCase);
}

// A sum of 0x1F5 has low byte F5, whose complement gives 0B.
std::shared_ptr<ByteDataHolder> CheckSum::LrcHex(int sum)
{
    // Unsigned arithmetic: negating INT_MIN as an int would overflow.
    return HexByte((0U - static_cast<unsigned int>(sum)) & 0xFF, true);
}

} // namespace tarn

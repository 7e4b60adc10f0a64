#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_data_holder.h"

namespace tarn {

// Check codes that the device protocols append to request frames and verify
// on reply frames. No state. Apart from Fcs16 and IsFcs16Valid, data must
// point to length valid bytes.
class CheckSum
{
public:
    virtual ~CheckSum() = default;

    // CRC-16/MODBUS; 2 bytes, low byte first.
    static std::shared_ptr<ByteDataHolder> Crc16(const unsigned char* data, size_t length);
    // FCS-16 (CRC-16/X-25); 2 bytes, low byte first; empty for null data.
    static std::shared_ptr<ByteDataHolder> Fcs16(const unsigned char* data, size_t length);
    // FCS-16 register before the final inversion.
    static uint16_t Fcs16Raw(const unsigned char* data, size_t length);
    // True when the frame, its two FCS bytes included, leaves the good residue.
    static bool IsFcs16Valid(const unsigned char* data, size_t length);
    // XOR of all bytes, 0..255.
    static int Bcc(const unsigned char* data, size_t length);
    // XOR of the low 7 bits of bytes 1 .. length-1 (skips the start character).
    static int Xor7Bit(const unsigned char* data, size_t length);

    // Two hex characters ("%02X" when upperCase, else "%02x") in a 4-byte
    // buffer whose size is 2.
    static std::shared_ptr<ByteDataHolder> SumHex(const unsigned char* data, size_t length, bool upperCase);
    static std::shared_ptr<ByteDataHolder> SumHexSkipFirst(const unsigned char* data, size_t length, bool upperCase);
    // 8-bit sum of bytes first .. length-1.
    static std::shared_ptr<ByteDataHolder> SumHexFrom(const unsigned char* data, size_t length, bool upperCase,
                                                      size_t first);
    static std::shared_ptr<ByteDataHolder> Xor7BitHex(const unsigned char* data, size_t length, bool upperCase);
    // Two's complement of the sum's low byte, "%02X".
    static std::shared_ptr<ByteDataHolder> LrcHex(int sum);
};

} // namespace tarn

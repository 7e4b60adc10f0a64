/*
 * Turns hexadecimal text into bytes in a buffer the caller owns, leaving the check of each pair to
 * StringUtil.
 */
#include "common/hex_util.h"

#include "common/string_util.h"

namespace tarn {

size_t HexUtil::GetByteLength(const std::string& hex)
{
    return hex.size() / 2;
}

int HexUtil::HexToBytes(const std::string& hex, unsigned char* buffer, size_t capacity)
{
    const size_t count = GetByteLength(hex);
    if (count > capacity) {
        return -1;
    }
    // "0AFF7" has a count of 2: the bytes are 0x0A and 0xFF, and the 7 is not looked at.
    for (size_t i = 0; i < count; ++i) {
        int error = 0;
        const unsigned int value = StringUtil::HexToUInt(hex.substr(2 * i, 2), &error);
        if (error != 0) {
            return -2;
        }
        buffer[i] = static_cast<unsigned char>(value & 0xFF);
    }
    return 0;
}

} // namespace tarn

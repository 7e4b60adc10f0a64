#pragma once

#include <cstddef>
#include <string>

namespace tarn {

// Hexadecimal text to bytes. No state.
class HexUtil
{
public:
    virtual ~HexUtil() = default;

    // Length of the text divided by 2, rounded down.
    static size_t GetByteLength(const std::string& hex);
    // Writes one byte per character pair (an odd last character is ignored).
    // 0 on success; -1 when the bytes exceed capacity (nothing written);
    // -2 at the first pair that is not a whole base-16 number (the bytes
    // before it stay written).
    static int HexToBytes(const std::string& hex, unsigned char* buffer, size_t capacity);
};

} // namespace tarn

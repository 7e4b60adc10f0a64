#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace tarn {
namespace test {

// A frame from seoj to the host's node profile, TID 0 (a peer puts in the
// request's).
inline std::string Frame(const std::string& seoj, const std::string& esv, const std::vector<std::string>& properties)
{
    std::string text = "10 81 00 00 " + seoj + " 0E F0 01 " + esv;
    const unsigned char opc = static_cast<unsigned char>(properties.size());
    text += " " + Hex(&opc, 1);
    for (const std::string& property : properties) {
        text += " " + property;
    }
    return text;
}

// A text of `size` bytes, such as a long production number: the prefix,
// then the digits 0 to 9 over again.
inline std::string LongText(const std::string& prefix, size_t size)
{
    std::string text = prefix;
    while (text.size() < size) {
        text += static_cast<char>('0' + text.size() % 10);
    }
    return text.substr(0, size);
}

inline std::string EojHex(uint32_t eoj)
{
    const unsigned char bytes[] = {static_cast<unsigned char>(eoj >> 16), static_cast<unsigned char>(eoj >> 8),
                                   static_cast<unsigned char>(eoj)};
    return Hex(bytes, 3);
}

// An instance list: the count, then the EOJs.
inline std::string InstanceList(size_t count, const std::vector<uint32_t>& eojs)
{
    const unsigned char head = static_cast<unsigned char>(count);
    std::string text = Hex(&head, 1);
    for (uint32_t eoj : eojs) {
        text += " " + EojHex(eoj);
    }
    return text;
}

} // namespace test
} // namespace tarn

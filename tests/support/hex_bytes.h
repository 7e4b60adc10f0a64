/*
 * Turns hex text into bytes and bytes back into spaced upper-case hex, so tests can state and show
 * binary data as text.
 */
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// "FF 38" -> {0xFF, 0x38}; blanks are ignored.
inline std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    std::string digits;
    for (char c : hex) {
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    }
    // Digits pair up once the blanks are gone, so "F F38" also gives {0xFF, 0x38}; a last unpaired
    // digit is dropped.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// {0xFF, 0x38} -> "FF 38", for tables and failure messages.
inline std::string Hex(const unsigned char* bytes, size_t length)
{
    std::string text;
    // Room for a blank, two digits and the terminating null.
    char pair[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

inline std::string Hex(const std::vector<unsigned char>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

} // namespace test
} // namespace tarn

/*
 * Decides whether a string can stand in an XML 1.0 document as a name or as text. Each check walks
 * the string one UTF-8 character at a time, with the decoder giving both the code point and the
 * step to the next one, and stops at the first character that is malformed or outside the
 * permitted ranges.
 */
#include "common/xml_name.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace tarn {
namespace {

bool InRanges(int c, std::initializer_list<std::pair<int, int>> ranges)
{
    for (const auto& range : ranges) {
        if (c >= range.first && c <= range.second)
            return true;
    }
    return false;
}

bool IsNameStartCharacter(int c)
{
    return InRanges(c, {{':', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2FF},
                        {0x370, 0x37D}, {0x37F, 0x1FFF}, {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
                        {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}});
}

bool IsNameCharacter(int c)
{
    return IsNameStartCharacter(c) ||
           InRanges(c, {{'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}});
}

bool IsXmlCharacter(int c)
{
    return c == '\t' || c == '\n' || c == '\r' || InRanges(c, {{0x20, 0xD7FF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}});
}

// The character starting at `at` in *c and its length in bytes; 0 for a
// byte sequence that is not UTF-8 (overlong forms and surrogates included).
std::size_t DecodeUtf8(const std::string& text, std::size_t at, int* c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    int value = 0;
    int lowest = 0;
    if (lead < 0x80) {
        *c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // The lead bytes 0xC0 and 0xC1 are left out above, as they could begin nothing but
        // overlong forms.
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The lowest value for the length exposes overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *c = value;
    return length;
}

} // namespace

bool XmlName::IsName(const std::string& name)
{
    if (name.empty())
        return false;
    std::size_t i = 0;
    while (i < name.size()) {
        int c = 0;
        const std::size_t length = DecodeUtf8(name, i, &c);
        // The first character has the narrower set, so "a1" is a name and "1a" is not.
        if (length == 0 || !(i == 0 ? IsNameStartCharacter(c) : IsNameCharacter(c)))
            return false;
        i += length;
    }
    return true;
}

bool XmlName::IsLocalName(const std::string& name)
{
    return name.find(':') == std::string::npos && IsName(name);
}

bool XmlName::IsText(const std::string& text)
{
    // An empty text passes, unlike an empty name.
    std::size_t i = 0;
    while (i < text.size()) {
        int c = 0;
        const std::size_t length = DecodeUtf8(text, i, &c);
        if (length == 0 || !IsXmlCharacter(c))
            return false;
        i += length;
    }
    return true;
}

} // namespace tarn

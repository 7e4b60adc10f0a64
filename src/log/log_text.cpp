#include "log/log_text.h"

#include <Poco/UTF8Encoding.h>
#include <Poco/Unicode.h>

#include <algorithm>

namespace tarn {

const std::string LogText::kCutMarker = "...";

namespace {

// "\x" and two hex digits stand for one byte that is not printable.
constexpr std::size_t kEscapeLength = 4;

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

const Poco::UTF8Encoding& Utf8()
{
    static const Poco::UTF8Encoding utf8;
    return utf8;
}

// Valid code points a reader cannot see as written: controls, format
// characters (the bidirectional controls among them, which reverse what
// follows them in a viewer, and the zero-width ones), the line and paragraph
// separators, which editors take for line breaks, and the non-characters.
bool IsPrintable(int c)
{
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
        return false;
    Poco::Unicode::CharacterProperties properties;
    Poco::Unicode::properties(c, properties);
    switch (properties.type) {
    case Poco::Unicode::UCP_CONTROL:
    case Poco::Unicode::UCP_FORMAT:
    case Poco::Unicode::UCP_LINE_SEPARATOR:
    case Poco::Unicode::UCP_PARAGRAPH_SEPARATOR:
    case Poco::Unicode::UCP_SURROGATE: return false;
    default: return true;
    }
}

// The length of the printable UTF-8 character that starts at `at`; 0 when
// the byte there starts a character that is not printable (IsPrintable) or
// is not the start of a valid sequence (a stray continuation, a cut,
// overlong or surrogate sequence).
std::size_t PrintableLength(const std::string& text, std::size_t at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const int lead = Utf8().characterMap()[*bytes];
    if (lead >= 0)
        return lead < 0x20 || lead == 0x7F ? 0 : 1;
    if (lead < -4 || lead > -2)
        return 0;
    const std::size_t length = static_cast<std::size_t>(-lead);
    if (length > text.size() - at || !Poco::UTF8Encoding::isLegal(bytes, static_cast<int>(length)))
        return 0;
    return IsPrintable(Utf8().convert(bytes)) ? length : 0;
}

void AppendEscape(std::string& line, unsigned char byte)
{
    static const char* const kDigits = "0123456789abcdef";
    line += "\\x";
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
}

} // namespace

std::string LogText::Cut(const std::string& text)
{
    return Cut(text, kMaxLength);
}

bool LogText::FitsOneLine(const std::string& text, std::size_t maxLength)
{
    if (text.size() > maxLength)
        return false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = PrintableLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string LogText::OneLine(const std::string& text, std::size_t maxLength)
{
    // Only the part that is kept is looked at: a caller may hand over
    // megabytes. A character or an escape goes whole or not at all. A text
    // that does not fit keeps what fits before the marker, which tells the
    // whole length and so is known from the start.
    const std::string marker = kCutMarker + "(" + std::to_string(text.size()) + " bytes)";
    const std::size_t beforeMarker = maxLength > marker.size() ? maxLength - marker.size() : 0;
    std::string line;
    line.reserve(std::min(text.size(), maxLength));
    // The length of the line at the last whole character or escape that
    // leaves room for the marker.
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t room = maxLength - line.size();
        const std::size_t length = PrintableLength(text, at);
        if (length > 0) {
            if (length > room)
                break;
            line.append(text, at, length);
            at += length;
        } else if (IsLineBreak(text[at])) {
            // A reader of the file finds the time and level of every line at
            // its start.
            if (room < 1)
                break;
            line += ' ';
            ++at;
        } else {
            if (room < kEscapeLength)
                break;
            AppendEscape(line, static_cast<unsigned char>(text[at]));
            ++at;
        }
        if (line.size() <= beforeMarker)
            kept = line.size();
    }
    if (at < text.size()) {
        line.resize(kept);
        line += marker;
    }
    return line;
}

std::string LogText::Cut(const std::string& text, std::size_t maxLength)
{
    if (text.size() <= maxLength)
        return text;
    std::size_t end = maxLength;
    // Back to the first byte of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + kCutMarker + "(" + std::to_string(text.size()) + " bytes)";
}

} // namespace tarn

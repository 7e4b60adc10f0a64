#include "log/log_text.h"

namespace tarn {

const std::string LogText::kCutMarker = "...";

namespace {

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

std::string LogText::Cut(const std::string& text)
{
    return Cut(text, kMaxLength);
}

bool LogText::FitsOneLine(const std::string& text)
{
    return text.size() <= kMaxLineLength && text.find_first_of("\r\n") == std::string::npos;
}

std::string LogText::OneLine(const std::string& text)
{
    // Only the part that is kept is copied: a caller may hand over megabytes.
    std::string line = text.size() > kMaxLineLength ? Cut(text, kMaxLineLength) : text;
    for (char& c : line) {
        if (IsLineBreak(c))
            c = ' ';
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

#include "log/log_text.h"

namespace tarn {

const std::string LogText::kCutMarker = "...";

std::string LogText::Cut(const std::string& text)
{
    if (text.size() <= kMaxLength)
        return text;
    std::size_t end = kMaxLength;
    // Back to the first byte of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + kCutMarker + "(" + std::to_string(text.size()) + " bytes)";
}

} // namespace tarn

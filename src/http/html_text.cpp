#include "http/html_text.h"

namespace tarn {

std::string HtmlText::Escape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string HtmlText::Cell(const std::string& text)
{
    return "<td>" + Escape(text) + "</td>";
}

} // namespace tarn

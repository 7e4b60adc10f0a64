#include "http/html_text.h"

namespace tarn {

namespace {

// The character reference of a character that must be escaped, else null.
const char* Reference(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

} // namespace

void HtmlText::AppendEscaped(std::string& html, const std::string& text)
{
    // Most cells hold nothing to escape: the text goes in as whole runs.
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char* reference = Reference(text[at]);
        if (reference == nullptr)
            continue;
        html.append(text, from, at - from);
        html += reference;
        from = at + 1;
    }
    html.append(text, from, std::string::npos);
}

void HtmlText::AppendCell(std::string& html, const std::string& text)
{
    html += "<td>";
    AppendEscaped(html, text);
    html += "</td>";
}

} // namespace tarn

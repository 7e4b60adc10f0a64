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

// Whether a byte must be escaped, by its value: the pages look at every
// byte of every cell on every request.
struct EscapedBytes
{
    constexpr EscapedBytes()
    {
        for (const char c : {'&', '<', '>', '"'})
            escaped[static_cast<unsigned char>(c)] = true;
    }
    bool escaped[256] = {};
};

constexpr EscapedBytes kEscaped;

} // namespace

void HtmlText::AppendEscaped(std::string& html, const std::string& text)
{
    // Most cells hold nothing to escape: the text goes in as whole runs.
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!kEscaped.escaped[static_cast<unsigned char>(text[at])])
            continue;
        html.append(text, from, at - from);
        html += Reference(text[at]);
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

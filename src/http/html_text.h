#pragma once

#include <string>

namespace tarn {

// Text put into the maintenance pages. Settings and device names come from
// the network (commands, the settings page itself), so every cell is
// escaped: a value can never open markup or a script in the page.
class HtmlText
{
public:
    // &, <, > and " as character references.
    static std::string Escape(const std::string& text);
    // "<td>" escaped text "</td>".
    static std::string Cell(const std::string& text);
    // The same appended to html, for a page built in one string.
    static void AppendEscaped(std::string& html, const std::string& text);
    static void AppendCell(std::string& html, const std::string& text);
};

} // namespace tarn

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
    static void AppendEscaped(std::string& html, const std::string& text);
    // "<td>" escaped text "</td>", appended to html.
    static void AppendCell(std::string& html, const std::string& text);
};

} // namespace tarn

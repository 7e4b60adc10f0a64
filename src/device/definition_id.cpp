/*
 * Turns the decimal id text of a definition into an int and an int into its table key, so that "
 * 07" parses to 7 and is keyed as "7".
 */
#include "device/definition_id.h"

#include <cctype>
#include <climits>
#include <cstdint>

namespace tarn {

bool DefinitionId::Parse(const std::string& text, int* value)
{
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || std::isdigit(static_cast<unsigned char>(text[pos])) == 0) {
        return false;
    }
    int64_t number = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0; ++pos) {
        number = number * 10 + (text[pos] - '0');
        // Tested after each digit, so number stays far inside int64_t however long the text is.
        // One past INT_MAX passes here because "-2147483648" needs it; without the minus the range
        // test below refuses it.
        if (number > static_cast<int64_t>(INT_MAX) + 1) {
            return false;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > INT_MAX || number < INT_MIN) {
        return false;
    }
    if (value != nullptr) {
        *value = static_cast<int>(number);
    }
    return true;
}

std::string DefinitionId::Key(int id)
{
    return std::to_string(id);
}

} // namespace tarn

#pragma once

// The attributes of one element of a plant or control file, and strict
// number reading for them.

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace rs485d {

using Attributes = std::map<std::string, std::string>;

// Decimal or 0x hexadecimal, the whole text, within [low, high].
inline bool ParseNumber(const std::string& text, long low, long high, long& value)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// The named attribute as a number; a missing one gives fallback, a bad one
// false with a message.
inline bool NumberAttribute(const Attributes& attributes, const std::string& name, long low, long high,
                            long fallback, long& value, std::string& error)
{
    const auto it = attributes.find(name);
    if (it == attributes.end()) {
        value = fallback;
        return true;
    }
    if (!ParseNumber(it->second, low, high, value)) {
        error = "attribute " + name + " [" + it->second + "] is no number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    return true;
}

inline std::string TextAttribute(const Attributes& attributes, const std::string& name)
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
}

// The names of an enumeration's values, both ways.
template <typename Kind>
using NameTable = std::vector<std::pair<Kind, std::string>>;

template <typename Kind>
std::string NameOf(const NameTable<Kind>& names, Kind kind)
{
    for (const auto& entry : names) {
        if (entry.first == kind) {
            return entry.second;
        }
    }
    return "?";
}

// The kind named by the attribute "kind"; false with a message otherwise.
template <typename Kind>
bool KindAttribute(const NameTable<Kind>& names, const Attributes& attributes, const std::string& what, Kind& kind,
                   std::string& error)
{
    const std::string name = TextAttribute(attributes, "kind");
    for (const auto& entry : names) {
        if (entry.second == name) {
            kind = entry.first;
            return true;
        }
    }
    error = "unknown " + what + " kind [" + name + "]";
    return false;
}

} // namespace rs485d
} // namespace tarn

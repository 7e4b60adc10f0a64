/*
 * Splits a four-digit text by position, so "0412" gives channel 4 and address 12.
 */
#include "command/device_number_parameter.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace tarn {

namespace {

constexpr std::size_t kLength = 4;

} // namespace

bool DeviceNumberParameter::Parse(const std::string& text, int& channel, int& address)
{
    // The length and digit checks come first so that std::stoi cannot throw and the outputs stay
    // untouched on refusal.
    if (text.size() != kLength ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    channel = std::stoi(text.substr(0, 2));
    address = std::stoi(text.substr(2, 2));
    return true;
}

} // namespace tarn

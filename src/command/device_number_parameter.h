#pragma once

#include <string>

namespace tarn {

// The device parameter of the RS485 device commands, "CCAA": two decimal
// digits of channel number, then two of RS485 address.
class DeviceNumberParameter
{
public:
    // False, with both left as they were, unless the text is four digits.
    static bool Parse(const std::string& text, int& channel, int& address);
};

} // namespace tarn

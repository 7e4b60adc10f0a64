#pragma once

#include <string>

#include "attributes.h"

namespace tarn {
namespace rs485d {

// A fault of a whole exchange on the daemon's socket.
struct ExchangeFault
{
    enum class Kind
    {
        Delay,              // the reply leaves value ms late
        Status,             // the daemon status word is value, no device is asked
        CloseWithoutReply,  // the block is read and answered by closing
        CloseAfter,         // only the first value bytes of the reply are sent
        CloseAtOnce,        // the connection is closed before anything is read
    };

    Kind kind = Kind::Delay;
    int value = 0;
    // Only exchanges of this channel; 0 any. A close at once comes before
    // the block names its channel, so it takes any.
    int channel = 0;
    // Exchanges it lasts; 0 until it is cleared.
    int times = 0;

    // From the attributes kind, ms, value, bytes, channel and times.
    static bool Parse(const Attributes& attributes, ExchangeFault& fault, std::string& error);
    static std::string KindName(Kind kind);
};

} // namespace rs485d
} // namespace tarn

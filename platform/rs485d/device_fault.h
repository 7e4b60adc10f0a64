#pragma once

#include <string>

#include "attributes.h"

namespace tarn {
namespace rs485d {

// A fault of one simulated device, applied to its replies.
struct DeviceFault
{
    enum class Kind
    {
        Silence,     // no reply: line status time-out, length 0
        BadCheck,    // the frame's check code is wrong
        Exception,   // a Modbus exception reply with code value
        OtherId,     // the reply names another slave or unit id (id)
        Truncate,    // the last value bytes of the frame are cut off
        Parity,      // the parity bit of the line status is set
        Framing,     // the framing bit of the line status is set
        LongLength,  // the length field says value (above 438)
        CutData,     // a text reply's last value body characters are cut off before its check code is made
    };

    Kind kind = Kind::Silence;
    int value = 0;
    // OtherId: the slave or unit id as a number, or the address text of a
    // text-protocol device; empty takes the device's own plus one.
    std::string id;
    // Replies it lasts; 0 until it is cleared.
    int times = 0;
    // Only the replies to write requests (attribute on="write"); the reads
    // are answered as usual and do not use up times.
    bool writesOnly = false;

    // From the attributes kind, code, drop (truncate, cut-data), value, id,
    // times and on.
    static bool Parse(const Attributes& attributes, DeviceFault& fault, std::string& error);
    static std::string KindName(Kind kind);
};

} // namespace rs485d
} // namespace tarn

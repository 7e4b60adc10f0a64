/*
 * Turns the attributes of a device fault into a DeviceFault, and its kind back into a name. Parse
 * reads the kind first, because the kind decides which attribute fills the shared value field and
 * within which limits. Missing attributes take defaults, while malformed ones stop the parse with
 * a message.
 */
#include "device_fault.h"

#include "block_layout.h"

namespace tarn {
namespace rs485d {
namespace {

const NameTable<DeviceFault::Kind>& Names()
{
    static const NameTable<DeviceFault::Kind> names = {
        {DeviceFault::Kind::Silence, "silence"},       {DeviceFault::Kind::BadCheck, "bad-check"},
        {DeviceFault::Kind::Exception, "exception"},   {DeviceFault::Kind::OtherId, "other-id"},
        {DeviceFault::Kind::Truncate, "truncate"},     {DeviceFault::Kind::Parity, "parity"},
        {DeviceFault::Kind::Framing, "framing"},       {DeviceFault::Kind::LongLength, "long-length"},
        {DeviceFault::Kind::CutData, "cut-data"},
    };
    return names;
}

} // namespace

std::string DeviceFault::KindName(Kind kind)
{
    return NameOf(Names(), kind);
}

// On false, fault may already hold the kind and other fields read before the error.
bool DeviceFault::Parse(const Attributes& attributes, DeviceFault& fault, std::string& error)
{
    if (!KindAttribute(Names(), attributes, "device fault", fault.kind, error)) {
        return false;
    }
    long times = 0;
    // A missing times gives 0, so the fault lasts until cleared.
    if (!NumberAttribute(attributes, "times", 0, 1000000, 0, times, error)) {
        return false;
    }
    fault.times = static_cast<int>(times);
    long value = 0;
    switch (fault.kind) {
    case Kind::Exception:
        if (!NumberAttribute(attributes, "code", 1, 255, 4, value, error)) {
            return false;
        }
        break;
    case Kind::Truncate:
    case Kind::CutData:
        if (!NumberAttribute(attributes, "drop", 1, static_cast<long>(kMaxReplyFrame), 1, value, error)) {
            return false;
        }
        break;
    case Kind::LongLength:
        // The lowest value allowed, 439, is one more than a reply slot can hold and is also the
        // default; 0xFFFF is the most the 16-bit length field can carry.
        if (!NumberAttribute(attributes, "value", static_cast<long>(kMaxReplyFrame) + 1, 0xFFFF, 439, value, error)) {
            return false;
        }
        break;
    default:
        break;
    }
    fault.value = static_cast<int>(value);
    fault.id = TextAttribute(attributes, "id");
    const std::string on = TextAttribute(attributes, "on");
    // Leaving on out means the same as any.
    if (!on.empty() && on != "any" && on != "write") {
        error = "device fault: on must be any or write, not " + on;
        return false;
    }
    fault.writesOnly = on == "write";
    return true;
}

} // namespace rs485d
} // namespace tarn

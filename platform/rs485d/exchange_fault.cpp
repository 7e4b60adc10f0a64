/*
 * Turns the attributes of one fault element into an ExchangeFault and gives a kind's text name.
 * Parse and KindName share the table in Names, so both directions use the same spellings. The kind
 * has to be parsed first, because it decides which attribute supplies value and within what range.
 */
#include "exchange_fault.h"

#include "block_layout.h"

namespace tarn {
namespace rs485d {
namespace {

const NameTable<ExchangeFault::Kind>& Names()
{
    static const NameTable<ExchangeFault::Kind> names = {
        {ExchangeFault::Kind::Delay, "delay"},
        {ExchangeFault::Kind::Status, "status"},
        {ExchangeFault::Kind::CloseWithoutReply, "close-without-reply"},
        {ExchangeFault::Kind::CloseAfter, "close-after"},
        {ExchangeFault::Kind::CloseAtOnce, "close-at-once"},
    };
    return names;
}

} // namespace

std::string ExchangeFault::KindName(Kind kind)
{
    return NameOf(Names(), kind);
}

bool ExchangeFault::Parse(const Attributes& attributes, ExchangeFault& fault, std::string& error)
{
    if (!KindAttribute(Names(), attributes, "exchange fault", fault.kind, error)) {
        return false;
    }
    long channel = 0;
    long times = 0;
    if (!NumberAttribute(attributes, "channel", 0, 0x7FFFFFFF, 0, channel, error) ||
        !NumberAttribute(attributes, "times", 0, 1000000, 0, times, error)) {
        // By now fault already holds the new kind, so after a false return its contents are a
        // mixture and must not be used.
        return false;
    }
    fault.channel = static_cast<int>(channel);
    fault.times = static_cast<int>(times);
    long value = 0;
    switch (fault.kind) {
    case Kind::Delay:
        if (!NumberAttribute(attributes, "ms", 0, 3600000, 1000, value, error)) {
            return false;
        }
        break;
    case Kind::Status:
        // The range starts at 1, so a status fault cannot carry 0.
        if (!NumberAttribute(attributes, "value", 1, 0x7FFFFFFF, 1, value, error)) {
            return false;
        }
        break;
    case Kind::CloseAfter:
        // The upper bound is one below the full reply length, so at least one byte is held back.
        if (!NumberAttribute(attributes, "bytes", 0, static_cast<long>(kReplyLength) - 1, 100, value, error)) {
            return false;
        }
        break;
    // The remaining kinds take no number of their own, and value stays 0.
    default:
        break;
    }
    fault.value = static_cast<int>(value);
    return true;
}

} // namespace rs485d
} // namespace tarn

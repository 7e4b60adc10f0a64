/*
 * Turns the record of one exchange into a single line of text and looks up a slot by its address.
 * ToLine writes the fields of the whole block first, then a section after " | " for each slot,
 * with byte lists passed through Hex. An empty list is written as "-", so that its key is not left
 * without a value.
 */
#include "exchange_record.h"

#include <cstdio>

namespace tarn {
namespace rs485d {
namespace {

// Two digits per byte, leading zero kept: 0x05, 0xAB gives 05ab.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text.empty() ? "-" : text;
}

} // namespace

// The pointer leads into slots and goes stale when that vector grows or is reassigned.
const ExchangeRecord::Slot* ExchangeRecord::FindSlot(int address) const
{
    for (const auto& slot : slots) {
        if (slot.address == address) {
            return &slot;
        }
    }
    return nullptr;
}

std::string ExchangeRecord::ToLine() const
{
    std::string line = "exchange=" + std::to_string(sequence) + " complete=" + (complete ? "1" : "0") +
                       " length=" + std::to_string(length) + " channel=" + std::to_string(channel) +
                       " kind=" + std::to_string(kind);
    if (kind == 1) {
        line += " header=" + std::to_string(headerChannel) + "/" + std::to_string(headerBaud);
    }
    line += " status=" + std::to_string(status) + " overlap=" + (overlap ? "1" : "0") +
            " sent=" + std::to_string(bytesSent) + " faults=";
    std::string names;
    for (const auto& fault : faults) {
        names += (names.empty() ? "" : ",") + fault;
    }
    line += names.empty() ? "-" : names;
    for (const auto& slot : slots) {
        line += " | slot=" + std::to_string(slot.address) + " line=" + Hex(slot.line) +
                " address=" + std::to_string(slot.addressByte) + " frame=" + Hex(slot.frame);
        // With an address byte of 0 the reply fields are left out, so a reader of the line cannot
        // count on them.
        if (slot.addressByte != 0) {
            line += " asked=" + std::string(slot.asked ? "1" : "0") + " reply-status=" +
                    std::to_string(slot.lineStatus) + " reply-length=" + std::to_string(slot.replyLength) +
                    " reply=" + Hex(slot.reply);
        }
    }
    return line;
}

} // namespace rs485d
} // namespace tarn

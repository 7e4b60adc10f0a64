#pragma once

#include <cstdint>
#include <vector>

#include "exchange_record.h"
#include "fault_table.h"
#include "plant.h"

namespace tarn {
namespace rs485d {

// Checks one request block and turns it into the reply block: every device
// slot whose address byte is not 0 goes to the simulated device of
// (channel, address).
class BlockProcessor
{
public:
    // 0 when the block can be served, else the daemon status word that
    // refuses it: a length field other than the two block lengths, a kind
    // that does not fit the length, reserved prefix bytes not 0, or (kind 1)
    // a channel header that names another channel or no serial baud rate.
    static uint32_t Check(const std::vector<uint8_t>& block);

    // Fills the record's prefix fields and the slots that carry anything.
    static void Describe(const std::vector<uint8_t>& block, ExchangeRecord& record);

    // The reply to a block that passed Check, with the record's slots told
    // what their devices answered. Device faults are taken from faults.
    static std::vector<uint8_t> Serve(Plant& plant, FaultTable& faults, ExchangeRecord& record);

    // A reply that carries only a daemon status word.
    static std::vector<uint8_t> StatusReply(uint32_t status);
};

} // namespace rs485d
} // namespace tarn

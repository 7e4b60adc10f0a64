/*
 * Validates a request block, decodes it into a record and builds the reply block from simulated
 * devices. Serve reads the slots of the record, not the block, so Describe must have filled the
 * record first. Each slot then passes through device lookup, fault selection, the device's answer
 * and the line faults, and WriteSlot puts the outcome into both the reply and the record.
 */
#include "block_processor.h"

#include <algorithm>

#include "block_layout.h"

namespace tarn {
namespace rs485d {
namespace {

bool AllZero(const std::vector<uint8_t>& block, size_t from, size_t to)
{
    return std::all_of(block.begin() + static_cast<std::ptrdiff_t>(from),
                       block.begin() + static_cast<std::ptrdiff_t>(to), [](uint8_t b) { return b == 0; });
}

// Returns 0 for a length that belongs to neither block, which callers treat as an unknown layout.
int KindOfLength(uint32_t length)
{
    if (length == kSerialBlockLength) {
        return kSerialKind;
    }
    if (length == kNetworkBlockLength) {
        return kNetworkKind;
    }
    return 0;
}

// The length field is passed apart from the frame because a fault may make the two disagree. At
// most 438 frame bytes are copied, so a slot never runs into the next one.
void WriteSlot(std::vector<uint8_t>& reply, size_t address, uint8_t status, uint16_t lengthField,
               const std::vector<uint8_t>& frame, ExchangeRecord::Slot& record)
{
    uint8_t* slot = reply.data() + ReplySlotOffset(address);
    WriteLe16(slot, lengthField);
    slot[2] = status;
    const size_t n = std::min(frame.size(), kMaxReplyFrame);
    std::copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n), slot + 3);
    record.lineStatus = status;
    record.replyLength = lengthField;
    record.reply.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
}

// The generic faults that the line adds to a device's reply.
void ApplyLineFault(const DeviceFault& fault, std::vector<uint8_t>& frame, uint8_t& status, uint16_t& lengthField)
{
    switch (fault.kind) {
    case DeviceFault::Kind::Truncate:
        // Dropping more than the frame holds leaves it empty. An 8-byte frame with value 3 keeps 5
        // bytes, and the length field follows as 5.
        frame.resize(frame.size() > static_cast<size_t>(fault.value) ? frame.size() - fault.value : 0);
        lengthField = static_cast<uint16_t>(frame.size());
        break;
    case DeviceFault::Kind::Parity:
        status |= kLineParity;
        break;
    case DeviceFault::Kind::Framing:
        status |= kLineFraming;
        break;
    case DeviceFault::Kind::LongLength:
        // Only the announced length changes; the frame bytes stay as the device gave them.
        lengthField = static_cast<uint16_t>(fault.value);
        break;
    // Silence is handled in Serve before this point, and the faults a device shapes are already in
    // the frame.
    default:
        break;
    }
}

} // namespace

uint32_t BlockProcessor::Check(const std::vector<uint8_t>& block)
{
    if (block.size() < 4) {
        return kStatusBadLength;
    }
    const uint32_t length = ReadLe32(block.data());
    const int kind = KindOfLength(length);
    // The length field and the real size must agree. Past this test, every fixed offset of that
    // kind lies inside the block.
    if (kind == 0 || block.size() != length) {
        return kStatusBadLength;
    }
    if (block[kKindOffset] != kind) {
        return kStatusBadKind;
    }
    // The reserved bytes after the kind run to offset 64 in a serial block, where its channel
    // header starts, but to 68 in a network block, where the line slots start.
    const size_t reservedEnd = kind == kSerialKind ? kHeaderChannelOffset : kNetworkSlotOffset;
    if (!AllZero(block, 4, kChannelOffset) || !AllZero(block, kKindOffset + 1, reservedEnd)) {
        return kStatusBadPrefix;
    }
    if (kind == kSerialKind && (ReadLe32(block.data() + kHeaderChannelOffset) != ReadLe32(block.data() + kChannelOffset) ||
                                block[kHeaderBaudOffset] > kMaxSerialBaudCode)) {
        return kStatusBadHeader;
    }
    return 0;
}

// Takes blocks that Check would refuse as well, so each field is read only when the block is long
// enough to hold it.
void BlockProcessor::Describe(const std::vector<uint8_t>& block, ExchangeRecord& record)
{
    record.slots.clear();
    if (block.size() >= 4) {
        record.length = ReadLe32(block.data());
    }
    if (block.size() >= kKindOffset + 1) {
        record.channel = static_cast<int>(ReadLe32(block.data() + kChannelOffset));
        record.kind = block[kKindOffset];
    }
    // The kind comes from the real size here and must match the kind byte; otherwise the slot
    // offsets would not be known and no slots are recorded.
    const int kind = KindOfLength(static_cast<uint32_t>(block.size()));
    if (kind == 0 || kind != record.kind) {
        return;
    }
    if (kind == kSerialKind) {
        record.headerChannel = static_cast<int>(ReadLe32(block.data() + kHeaderChannelOffset));
        record.headerBaud = block[kHeaderBaudOffset];
    }
    for (size_t a = 1; a <= kSlotCount; ++a) {
        const uint8_t* line = block.data() + LineSlotOffset(kind, a);
        const uint8_t* device = block.data() + DeviceSlotOffset(kind, a);
        ExchangeRecord::Slot slot;
        slot.address = static_cast<int>(a);
        slot.line.assign(line, line + LineSlotSize(kind));
        slot.addressByte = device[0];
        slot.frameLength = ReadLe16(device + 1);
        // The stored frame is capped at 126 bytes while frameLength keeps the announced value. A
        // slot announcing 200 is recorded with 126 bytes, and Serve can still see that it is too
        // long.
        slot.frame.assign(device + 3, device + 3 + std::min<size_t>(slot.frameLength, kMaxRequestFrame));
        // A slot with line parameters but address byte 0 is still recorded, though Serve skips it.
        const bool empty = slot.addressByte == 0 && slot.frameLength == 0 &&
                           std::all_of(slot.line.begin(), slot.line.end(), [](uint8_t b) { return b == 0; });
        if (!empty) {
            record.slots.push_back(std::move(slot));
        }
    }
}

std::vector<uint8_t> BlockProcessor::StatusReply(uint32_t status)
{
    std::vector<uint8_t> reply(kReplyLength, 0);
    WriteLe32(reply.data() + kReplyStatusOffset, status);
    return reply;
}

std::vector<uint8_t> BlockProcessor::Serve(Plant& plant, FaultTable& faults, ExchangeRecord& record)
{
    // Starting from an all-zero block leaves the slots of unused addresses zero.
    std::vector<uint8_t> reply = StatusReply(0);
    for (auto& slot : record.slots) {
        if (slot.addressByte == 0) {
            continue;
        }
        const size_t address = static_cast<size_t>(slot.address);
        if (slot.frameLength > kMaxRequestFrame) {
            WriteSlot(reply, address, kLineLength, 0, {}, slot);
            continue;
        }
        // The lookup uses the slot's position in the block; the address byte only tells whether
        // the slot is in use.
        SimulatedDevice* device = plant.Find(record.channel, slot.address);
        DeviceFault fault;
        // The null test comes first, so an address without a device takes no fault from the table.
        const bool faulty = device != nullptr && faults.TakeDeviceFault(record.channel, slot.address, fault,
                                                                             device->IsWrite(slot.frame));
        if (faulty) {
            record.faults.push_back(DeviceFault::KindName(fault.kind) + "@" + std::to_string(slot.address));
        }
        std::vector<uint8_t> frame;
        bool answered = false;
        // A silenced device is not asked at all, so the request never reaches it.
        if (device != nullptr && !(faulty && fault.kind == DeviceFault::Kind::Silence)) {
            slot.asked = true;
            // The device gets the fault only if it shapes that kind; otherwise it answers normally
            // and the line may add the fault below.
            answered = device->Answer(slot.frame, faulty && device->Shapes(fault.kind) ? &fault : nullptr, frame);
        }
        // A missing device, a silence fault and a device that gives no answer all look alike in
        // the reply: time-out with length 0.
        if (!answered) {
            WriteSlot(reply, address, kLineTimeout, 0, {}, slot);
            continue;
        }
        uint8_t status = 0;
        uint16_t lengthField = static_cast<uint16_t>(std::min(frame.size(), kMaxReplyFrame));
        if (faulty) {
            ApplyLineFault(fault, frame, status, lengthField);
        }
        WriteSlot(reply, address, status, lengthField, frame, slot);
    }
    return reply;
}

} // namespace rs485d
} // namespace tarn

/*
 * Finds the slot of an address as the start of its area plus (address - 1) slot sizes, and
 * converts numbers byte by byte so that the host's byte order does not matter. The offset
 * functions write their result only on success, so a caller must test the return value before
 * using it.
 */
#include "rs485/access_block_layout.h"

namespace tarn {

size_t AccessBlockLayout::BlockLength(int kind)
{
    if (kind == kSerialKind) {
        return kSerialBlockLength;
    }
    if (kind == kNetworkKind) {
        return kNetworkBlockLength;
    }
    return 0;
}

bool AccessBlockLayout::PortParamSlotOffset(int kind, int address, size_t& offset)
{
    if (kind != kSerialKind || !IsAddress(address)) {
        return false;
    }
    // Address 3 gives 69 + 2 * 7 = 83.
    offset = kPortParamOffset + static_cast<size_t>(address - 1) * kPortParamSize;
    return true;
}

bool AccessBlockLayout::NetworkSlotOffset(int kind, int address, size_t& offset)
{
    if (kind != kNetworkKind || !IsAddress(address)) {
        return false;
    }
    offset = kNetworkSlotOffset + static_cast<size_t>(address - 1) * kNetworkSlotSize;
    return true;
}

bool AccessBlockLayout::LineSlotOffset(int kind, int address, size_t& offset)
{
    // Every kind but the serial one goes to NetworkSlotOffset, which refuses unknown kinds itself.
    return kind == kSerialKind ? PortParamSlotOffset(kind, address, offset) : NetworkSlotOffset(kind, address, offset);
}

bool AccessBlockLayout::DeviceSlotOffset(int kind, int address, size_t& offset)
{
    if (BlockLength(kind) == 0 || !IsAddress(address)) {
        return false;
    }
    // BlockLength has already ruled out other kinds, so whatever is not serial is network here.
    const size_t first = kind == kSerialKind ? kSerialDeviceOffset : kNetworkDeviceOffset;
    offset = first + static_cast<size_t>(address - 1) * kDeviceSlotSize;
    return true;
}

bool AccessBlockLayout::ReplySlotOffset(int address, size_t& offset)
{
    if (!IsAddress(address)) {
        return false;
    }
    offset = kReplySlotOffset + static_cast<size_t>(address - 1) * kReplySlotSize;
    return true;
}

const unsigned char* AccessBlockLayout::WholeReplySlot(const unsigned char* reply, size_t received, int address)
{
    size_t offset = 0;
    // The slot of address 1 ends at 68 + 441 = 509, so 508 received bytes give null. A count above
    // the full reply length is refused as well.
    if (reply == nullptr || !ReplySlotOffset(address, offset) || received > kReplyLength ||
        offset + kReplySlotSize > received) {
        return nullptr;
    }
    return reply + offset;
}

uint32_t AccessBlockLayout::ReadLe32(const unsigned char* p)
{
    // Each byte is widened before the shift; a plain int could overflow when p[3] is 0x80 or more.
    // The bytes 78 56 34 12 read as 0x12345678.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void AccessBlockLayout::WriteLe32(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

void AccessBlockLayout::WriteLe16(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

} // namespace tarn

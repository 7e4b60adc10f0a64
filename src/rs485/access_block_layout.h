#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// The layout of the blocks exchanged with the RS485 daemon, and the one
// place where slot offsets are computed. Every offset function takes an
// RS485 address and refuses (returns false) any address outside 1 to 31 or
// an access kind other than 1 and 2. Multi-byte numbers are little-endian.
class AccessBlockLayout
{
public:
    static constexpr int kFirstAddress = 1;
    static constexpr int kLastAddress = 31;
    static constexpr int kSlotCount = 31;

    static constexpr int kSerialKind = 1;
    static constexpr int kNetworkKind = 2;
    static constexpr size_t kSerialBlockLength = 4285;
    static constexpr size_t kNetworkBlockLength = 4966;

    static constexpr size_t kLengthOffset = 0;
    static constexpr size_t kChannelOffset = 8;
    static constexpr size_t kKindOffset = 12;
    static constexpr size_t kHeaderChannelOffset = 64;
    static constexpr size_t kHeaderBaudOffset = 68;

    static constexpr size_t kPortParamOffset = 69;
    static constexpr size_t kPortParamSize = 7;
    static constexpr size_t kSerialDeviceOffset = 286;
    static constexpr size_t kNetworkSlotOffset = 68;
    static constexpr size_t kNetworkSlotSize = 29;
    static constexpr size_t kNetworkDeviceOffset = 967;
    static constexpr size_t kDeviceSlotSize = 129;
    // The frame area of a device slot: bytes 1 to 128, the 2-byte frame
    // length and the frame.
    static constexpr size_t kFrameAreaSize = kDeviceSlotSize - 1;

    static constexpr size_t kReplyLength = 13739;
    static constexpr size_t kReplyStatusOffset = 64;
    static constexpr size_t kReplySlotOffset = 68;
    static constexpr size_t kReplySlotSize = 441;
    // A reply without the daemon status word cannot be judged.
    static constexpr size_t kMinReplyLength = kReplySlotOffset;

    static bool IsAddress(int address) { return address >= kFirstAddress && address <= kLastAddress; }
    // 4285 for kind 1, 4966 for kind 2, 0 for any other.
    static size_t BlockLength(int kind);

    // The offsets of the slots of an address in a block of the kind.
    static bool PortParamSlotOffset(int kind, int address, size_t& offset);
    static bool NetworkSlotOffset(int kind, int address, size_t& offset);
    // The port-parameter slot in kind 1, the network slot in kind 2.
    static bool LineSlotOffset(int kind, int address, size_t& offset);
    static bool DeviceSlotOffset(int kind, int address, size_t& offset);
    static bool ReplySlotOffset(int address, size_t& offset);
    // The 441-byte reply slot of the address in a reply of which received
    // bytes arrived; null when the address is outside 1 to 31 or those bytes
    // do not hold the slot whole. The one way a slot is read, so a reply cut
    // short gives a device no zeros for its frame.
    static const unsigned char* WholeReplySlot(const unsigned char* reply, size_t received, int address);

    static uint32_t ReadLe32(const unsigned char* p);
    static void WriteLe32(unsigned char* p, uint32_t value);
    static void WriteLe16(unsigned char* p, uint16_t value);
};

// The daemon reads the blocks byte for byte: the header ends before the
// first slot and each slot area ends where the next begins, on every
// platform.
static_assert(AccessBlockLayout::kKindOffset + 4 <= AccessBlockLayout::kHeaderChannelOffset, "header words overlap");
static_assert(AccessBlockLayout::kHeaderBaudOffset < AccessBlockLayout::kPortParamOffset, "baud code overlaps slot 1");
static_assert(AccessBlockLayout::kPortParamOffset + AccessBlockLayout::kSlotCount * AccessBlockLayout::kPortParamSize ==
                  AccessBlockLayout::kSerialDeviceOffset,
              "port parameters end where the serial device slots begin");
static_assert(AccessBlockLayout::kSerialDeviceOffset + AccessBlockLayout::kSlotCount * AccessBlockLayout::kDeviceSlotSize ==
                  AccessBlockLayout::kSerialBlockLength,
              "serial device slots end the serial block");
static_assert(AccessBlockLayout::kNetworkSlotOffset + AccessBlockLayout::kSlotCount * AccessBlockLayout::kNetworkSlotSize ==
                  AccessBlockLayout::kNetworkDeviceOffset,
              "network slots end where the network device slots begin");
static_assert(AccessBlockLayout::kNetworkDeviceOffset +
                      AccessBlockLayout::kSlotCount * AccessBlockLayout::kDeviceSlotSize ==
                  AccessBlockLayout::kNetworkBlockLength,
              "network device slots end the network block");
static_assert(AccessBlockLayout::kReplyStatusOffset + 4 == AccessBlockLayout::kReplySlotOffset,
              "the status word ends where the reply slots begin");
static_assert(AccessBlockLayout::kReplySlotOffset + AccessBlockLayout::kSlotCount * AccessBlockLayout::kReplySlotSize ==
                  AccessBlockLayout::kReplyLength,
              "reply slots end the reply block");

} // namespace tarn

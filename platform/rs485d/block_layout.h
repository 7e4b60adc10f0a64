#pragma once

// Offsets and sizes of the two blocks exchanged with the RS485 daemon. All
// multi-byte numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace tarn {
namespace rs485d {

constexpr size_t kSlotCount = 31;

constexpr size_t kSerialBlockLength = 4285;
constexpr size_t kNetworkBlockLength = 4966;
constexpr int kSerialKind = 1;
constexpr int kNetworkKind = 2;

constexpr size_t kLengthOffset = 0;
constexpr size_t kChannelOffset = 8;
constexpr size_t kKindOffset = 12;
constexpr size_t kHeaderChannelOffset = 64;
constexpr size_t kHeaderBaudOffset = 68;
constexpr int kMaxSerialBaudCode = 5;

constexpr size_t kPortParamOffset = 69;
constexpr size_t kPortParamSize = 7;
constexpr size_t kSerialDeviceOffset = 286;
constexpr size_t kNetworkSlotOffset = 68;
constexpr size_t kNetworkSlotSize = 29;
constexpr size_t kNetworkDeviceOffset = 967;
constexpr size_t kDeviceSlotSize = 129;
// The frame area holds the 2-byte length and the frame.
constexpr size_t kMaxRequestFrame = kDeviceSlotSize - 3;

constexpr size_t kReplyLength = 13739;
constexpr size_t kReplyStatusOffset = 64;
constexpr size_t kReplySlotOffset = 68;
constexpr size_t kReplySlotSize = 441;
constexpr size_t kMaxReplyFrame = kReplySlotSize - 3;

// Each slot area ends where the next begins, on every platform.
static_assert(kPortParamOffset + kSlotCount * kPortParamSize == kSerialDeviceOffset, "serial block layout");
static_assert(kSerialDeviceOffset + kSlotCount * kDeviceSlotSize == kSerialBlockLength, "serial block length");
static_assert(kNetworkSlotOffset + kSlotCount * kNetworkSlotSize == kNetworkDeviceOffset, "network block layout");
static_assert(kNetworkDeviceOffset + kSlotCount * kDeviceSlotSize == kNetworkBlockLength, "network block length");
static_assert(kReplySlotOffset + kSlotCount * kReplySlotSize == kReplyLength, "reply block length");

// Daemon status words of a block that is refused as a whole.
constexpr uint32_t kStatusBadLength = 1;
constexpr uint32_t kStatusBadKind = 2;
constexpr uint32_t kStatusBadHeader = 3;
constexpr uint32_t kStatusBadPrefix = 4;

// Line status bits of one reply slot.
constexpr uint8_t kLineTimeout = 0x04;
constexpr uint8_t kLineParity = 0x08;
constexpr uint8_t kLineFraming = 0x10;
constexpr uint8_t kLineLength = 0x20;

inline uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void WriteLe32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline void WriteLe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Offsets of the slots of address a (1 to 31) in a block of the kind.
inline size_t LineSlotOffset(int kind, size_t address)
{
    return kind == kSerialKind ? kPortParamOffset + (address - 1) * kPortParamSize
                               : kNetworkSlotOffset + (address - 1) * kNetworkSlotSize;
}
inline size_t LineSlotSize(int kind)
{
    return kind == kSerialKind ? kPortParamSize : kNetworkSlotSize;
}
inline size_t DeviceSlotOffset(int kind, size_t address)
{
    return (kind == kSerialKind ? kSerialDeviceOffset : kNetworkDeviceOffset) + (address - 1) * kDeviceSlotSize;
}
inline size_t ReplySlotOffset(size_t address)
{
    return kReplySlotOffset + (address - 1) * kReplySlotSize;
}

} // namespace rs485d
} // namespace tarn

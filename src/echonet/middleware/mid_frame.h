#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// ECHONET Lite frames: EHD1 0x10, EHD2 0x81, TID (2), SEOJ (3), DEOJ (3),
// ESV, OPC, then OPC times EPC, PDC, EDT (PDC bytes), all big-endian. For
// SetGet and its replies a get count and the get properties follow.
constexpr unsigned char kMidEhd1 = 0x10;
constexpr unsigned char kMidEhd2 = 0x81;
constexpr size_t kMidFrameHeaderSize = 12;
constexpr size_t kMidOffsetTid = 2;
constexpr size_t kMidOffsetSeoj = 4;
constexpr size_t kMidOffsetDeoj = 7;
constexpr size_t kMidOffsetEsv = 10;
constexpr size_t kMidOffsetOpc = 11;
// The largest EDT, and the room of each set-data slot and value buffer.
constexpr size_t kMidValueSize = 255;
// The most properties one OPC (or get count) can tell.
constexpr size_t kMidMaxProperties = 255;

// The header is sent byte for byte: each field ends where the next begins.
static_assert(kMidOffsetTid == 2 && kMidOffsetSeoj == kMidOffsetTid + 2 && kMidOffsetDeoj == kMidOffsetSeoj + 3 &&
                  kMidOffsetEsv == kMidOffsetDeoj + 3 && kMidOffsetOpc == kMidOffsetEsv + 1 &&
                  kMidFrameHeaderSize == kMidOffsetOpc + 1,
              "ECHONET Lite header layout");
// One PDC byte tells any EDT size, one OPC byte any property count.
static_assert(kMidValueSize == UINT8_MAX && kMidMaxProperties == UINT8_MAX, "PDC and OPC are single bytes");

// Service codes.
constexpr uint8_t kMidEsvSetI = 0x60;
constexpr uint8_t kMidEsvSetC = 0x61;
constexpr uint8_t kMidEsvGet = 0x62;
constexpr uint8_t kMidEsvInfReq = 0x63;
constexpr uint8_t kMidEsvSetGet = 0x6E;
constexpr uint8_t kMidEsvSetRes = 0x71;
constexpr uint8_t kMidEsvGetRes = 0x72;
constexpr uint8_t kMidEsvInf = 0x73;
constexpr uint8_t kMidEsvInfc = 0x74;
constexpr uint8_t kMidEsvInfcRes = 0x7A;
constexpr uint8_t kMidEsvSetGetRes = 0x7E;
constexpr uint8_t kMidEsvSetISna = 0x50;
constexpr uint8_t kMidEsvSetCSna = 0x51;
constexpr uint8_t kMidEsvGetSna = 0x52;
constexpr uint8_t kMidEsvInfSna = 0x53;
constexpr uint8_t kMidEsvSetGetSna = 0x5E;

// The SEOJ of notifications sent by the node.
constexpr uint32_t kMidNotificationSeoj = 0x0EF000;

// Directions of MidConvertByteOrder.
constexpr int kMidHostToFrame = 1;
constexpr int kMidFrameToHost = 2;

// Builds a request into frame (frameSize bytes of room). Get codes are
// placed with PDC 0; set entry i has setSizes[i] bytes at the start of its
// slot, setData + i * kMidValueSize.
// Codes that the DEOJ's class (or the super class) does not list, sizes
// above their maximum and properties beyond 255 are left out with a line.
// 0 with the frame and its length; 51 for a DEOJ of no known class; 4 for
// missing arguments or an ESV it does not build; 11 when the frame does
// not fit (length 0: nothing to send).
int MidCreateRequest(uint16_t tid, uint32_t seoj, uint32_t deoj, uint8_t esv, size_t getCount,
                     const uint8_t* getCodes, size_t setCount, const uint8_t* setCodes, const uint8_t* setSizes,
                     const unsigned char* setData, unsigned char* frame, size_t frameSize,
                     uint16_t* length);
// 0 when the received frame (length bytes) answers the frame last sent (or
// no sent frame is given); 4 for a short frame, another header, TID or a
// service that does not answer; 11 when its properties overrun it.
int MidRecvDeviceChk(size_t length, const unsigned char* received, const unsigned char* sent);
// The value of epc in the reply (length bytes), in host order, with its
// type code and size: the first property with that EPC whose data starts
// after *position (0 without a position), which then gets its EDT offset.
// 4 when absent, with PDC 0 or not convertible; 11 for a frame overrun or
// a PDC short of its type's layout or, but for the character types 0x11 and
// 0x91 (taken as long as sent), above the maximum; 51 for an SEOJ of
// no known class; 52 for an EPC its class does not list.
int MidRecvDevicePropGet(const unsigned char* frame, size_t length, uint8_t epc, uint8_t* type, size_t* size,
                         unsigned char* value, size_t* position);
// 0 when the reply lists epc first with PDC 0 (accepted), -1 otherwise.
int MidCheckSetAccepted(const unsigned char* frame, size_t length, uint8_t epc);
// Reverses every 16 and 32-bit element of a value of the type; count is the
// element count, or the byte count for 0x11, 0x91 and 0xF6. The bytes
// produced; 0 for another type, direction or a missing buffer.
size_t MidConvertByteOrder(uint8_t type, size_t count, int direction, const unsigned char* source,
                           unsigned char* destination);
// MidConvertByteOrder from frame order; -1 for a type it does not know.
int MidToHostOrder(unsigned char* destination, const unsigned char* source, uint8_t type, size_t count);
// The bytes of one EDT of the type (count as for MidConvertByteOrder); 0 for
// an unknown type.
size_t MidValueLayoutSize(uint8_t type, size_t count);

// A 24-bit EOJ as three bytes, and back.
void MidPutEoj(unsigned char* bytes, uint32_t eoj);
uint32_t MidGetEoj(const unsigned char* bytes);
// The SEOJ of a frame; -1 when it is no ECHONET Lite frame.
int32_t MidGetFrameSeoj(const unsigned char* frame, size_t length);
// The instance byte of the DEOJ; 255 when it is no ECHONET Lite frame.
uint8_t MidGetFrameDeojInstance(const unsigned char* frame, size_t length);

} // namespace tarn

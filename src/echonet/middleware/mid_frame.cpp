/*
 * Builds ECHONET Lite request frames and checks, searches and converts the replies. Building
 * writes the header, lets a bounds-checked writer append the properties the class table lists, and
 * fills in OPC once the count is known. Reading goes the other way: a reply is matched against the
 * sent frame by TID and service, then walked property by property, and a found value is brought
 * into host order by its table type. The functions keep no state between calls; the debug flags,
 * read for the error lines, are the one global they use. A caller can read a repeated EPC by
 * passing the same position variable again.
 */
#include "echonet/middleware/mid_frame.h"

#include <cstdio>
#include <cstring>

#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/mid_debug.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/middleware/property_analysis_record.h"

namespace tarn {

namespace {

// The length field of a built frame is 16 bits wide.
constexpr size_t kMaxFrameLength = 0xFFFF;

// Gates the error lines alone; result codes are the same whether or not lines are printed.
bool Printing()
{
    return (MidDebugFlags & kMidDebugError) != 0;
}

// The %lX format needs an unsigned long, which uint32_t need not be on every platform.
unsigned long Hex(uint32_t eoj)
{
    return static_cast<unsigned long>(eoj);
}

// Appends properties to a request frame within its room, at most 255.
class RequestWriter
{
public:
    // The clamp keeps the final offset within the 16-bit length: a room of 70000 counts as 65535.
    // The room must cover the header, which MidCreateRequest checks beforehand.
    RequestWriter(unsigned char* frame, size_t room)
        : frame_(frame), room_(room < kMaxFrameLength ? room : kMaxFrameLength)
    {
    }

    // Reserves one byte (the get count of a SetGet) at the current end.
    bool Reserve(size_t* at)
    {
        if (offset_ + 1 > room_) {
            return Overflow();
        }
        *at = offset_++;
        return true;
    }

    // False only when the frame has no room left; a property beyond the
    // 255th is left out with its line.
    bool Place(uint8_t epc, size_t size, const unsigned char* data)
    {
        // Tested before the room, so a property past the limit is dropped and the build still
        // succeeds, even in a full frame.
        if (placed_ == kMidMaxProperties) {
            if (Printing()) {
                printf("<MidCreateRequest>: too many properties. EPC[0x%02X]\n", epc);
            }
            return true;
        }
        // Two bytes for EPC and PDC plus the data must fit. At offset 12 with 2 data bytes the
        // property takes bytes 12 to 15, needs a room of at least 16 and moves the offset to 16.
        if (offset_ + 2 + size > room_) {
            return Overflow();
        }
        frame_[offset_] = epc;
        frame_[offset_ + 1] = static_cast<unsigned char>(size);
        // Get codes come with a null data pointer and size 0, so the copy is skipped for them.
        if (size > 0) {
            memcpy(frame_ + offset_ + 2, data, size);
        }
        offset_ += 2 + size;
        ++placed_;
        return true;
    }

    // Starts counting the properties of the next part (the get part).
    size_t TakePlaced()
    {
        const size_t placed = placed_;
        placed_ = 0;
        return placed;
    }

    size_t Offset() const { return offset_; }

private:
    // Returns false so that callers can report and fail in one statement.
    bool Overflow()
    {
        if (Printing()) {
            printf("<MidCreateRequest>: frame buffer too small. [size=%zu]\n", room_);
        }
        return false;
    }

    // Borrowed from the caller, who must keep it alive while the writer is used.
    unsigned char* frame_;
    size_t room_;
    // Starts behind the header, which MidCreateRequest writes itself.
    size_t offset_ = kMidFrameHeaderSize;
    // Counts the current part only; TakePlaced resets it, so both parts of a SetGet can hold up to
    // 255 properties.
    size_t placed_ = 0;
};

// Callers read the record only after a true result.
bool Known(uint32_t deoj, const PropertyAnalysisRecord* table, uint8_t epc, const PropertyAnalysisRecord** record)
{
    return MidFindAnalysisRecord(deoj, epc, 0, table, record) == kMidOk;
}

// Get codes with PDC 0; codeLine prints a code left out. False on overflow.
template <typename Line>
bool PlaceGetCodes(RequestWriter& writer, uint32_t deoj, const PropertyAnalysisRecord* table, size_t count,
                   const uint8_t* codes, Line codeLine)
{
    // A code left out does not end the loop and is not counted, so OPC matches what is really in
    // the frame.
    for (size_t i = 0; i < count; ++i) {
        const PropertyAnalysisRecord* record = nullptr;
        if (!Known(deoj, table, codes[i], &record)) {
            if (Printing()) {
                codeLine(codes[i]);
            }
        } else if (!writer.Place(codes[i], 0, nullptr)) {
            return false;
        }
    }
    return true;
}

// Set entries with their data. For SetI, SetC and the notifications a size
// of 0 is left out; the set part of a SetGet places it. False on overflow.
bool PlaceSetEntries(RequestWriter& writer, uint32_t deoj, const PropertyAnalysisRecord* table, size_t count,
                     const uint8_t* codes, const uint8_t* sizes, const unsigned char* data,
                     bool setGet)
{
    // The index also counts entries left out, so data stays tied to its slot: entry 2 is read from
    // byte 510 even when entry 1 was dropped.
    for (size_t i = 0; i < count; ++i) {
        const PropertyAnalysisRecord* record = nullptr;
        const bool known = Known(deoj, table, codes[i], &record);
        // Unknown codes must be sorted out first, because the size test below reads the record.
        // The setGet flag selects the wording of the lines and whether size 0 is allowed.
        if (!known && setGet) {
            if (Printing()) {
                printf("<MidCreateRequest>: invalid EPC code-3. [0x%02X]\n", codes[i]);
            }
        } else if (!known) {
            if (Printing()) {
                printf("<MidCreateRequest>: invalid EPC code-1.eoj[0x%06lX] epc[0x%02X]\n", Hex(deoj), codes[i]);
            }
        } else if (sizes[i] > record->maxSize) {
            if (Printing() && setGet) {
                printf("<MidCreateRequest>: PDC code overflow-2. PDC[0x%02X] max[0x%02X]\n", sizes[i],
                       record->maxSize);
            } else if (Printing()) {
                printf("<MidCreateRequest>: PDC code overflow-1. EPC[0x%02X] PDC[0x%02X] max[0x%02X]\n", codes[i],
                       sizes[i], record->maxSize);
            }
        } else if (sizes[i] == 0 && !setGet) {
            if (Printing()) {
                printf("<MidCreateRequest>: PDC code underflow-1. EPC[0x%02X] PDC[0x%02X] min[0x00]\n", codes[i],
                       sizes[i]);
            }
        } else if (!writer.Place(codes[i], sizes[i], data + i * kMidValueSize)) {
            return false;
        }
    }
    return true;
}

// The request and both of its replies carry a second count and property list, so the readers need
// to tell them from other services.
bool IsSetGet(uint8_t esv)
{
    return esv == kMidEsvSetGet || esv == kMidEsvSetGetRes || esv == kMidEsvSetGetSna;
}

// Passes count properties from *offset; false when one runs past length.
bool SkipProperties(const unsigned char* frame, size_t length, size_t count, size_t* offset)
{
    for (size_t i = 0; i < count; ++i) {
        // The first test makes the PDC byte readable before the second one uses it. With offset 12
        // and length 16, a PDC of 2 just fits, while a PDC of 3 would end at 17 and fails.
        if (*offset + 2 > length || *offset + 2 + frame[*offset + 1] > length) {
            return false;
        }
        *offset += 2 + frame[*offset + 1];
    }
    // The offset now stands on the first byte behind the properties, which in a SetGet is the get
    // count.
    return true;
}

// The offset and count of the properties a reader looks at: the get part of
// a SetGet reply, else the OPC properties. False when the set part overruns.
bool ReadPart(const unsigned char* frame, size_t length, size_t* offset, size_t* count)
{
    *offset = kMidFrameHeaderSize;
    *count = frame[kMidOffsetOpc];
    // Without a second part, the header's OPC and the offset behind the header already describe
    // the list.
    if (!IsSetGet(frame[kMidOffsetEsv])) {
        return true;
    }
    // OPC counts the set part here, so it is skipped first; the second test makes sure the get
    // count byte itself is inside the frame.
    if (!SkipProperties(frame, length, *count, offset) || *offset + 1 > length) {
        return false;
    }
    *count = frame[(*offset)++];
    return true;
}

// Pairs a reply service with the request it may follow. SetI has just its refusal as an answer,
// and a service not listed here answers nothing.
bool Answers(uint8_t received, uint8_t sent)
{
    switch (received) {
    case kMidEsvSetISna: return sent == kMidEsvSetI;
    case kMidEsvSetCSna:
    case kMidEsvSetRes: return sent == kMidEsvSetC;
    case kMidEsvGetSna:
    case kMidEsvGetRes: return sent == kMidEsvGet;
    case kMidEsvInfSna:
    case kMidEsvInf: return sent == kMidEsvInfReq;
    case kMidEsvSetGetSna:
    case kMidEsvSetGetRes: return sent == kMidEsvSetGet;
    case kMidEsvInfcRes: return sent == kMidEsvInfc;
    default: return false;
    }
}

// The two buffers must not overlap: the first bytes written would destroy source bytes still to be
// read.
void Swap(const unsigned char* source, unsigned char* destination, size_t width)
{
    for (size_t i = 0; i < width; ++i) {
        destination[i] = source[width - 1 - i];
    }
}

// count elements of width bytes, each reversed.
size_t SwapElements(const unsigned char* source, unsigned char* destination, size_t count, size_t width)
{
    // Elements keep their order and only the bytes inside them turn round. With width 4, 00 00 01
    // 2C becomes 2C 01 00 00, which a little-endian host reads as 300.
    for (size_t i = 0; i < count; ++i) {
        Swap(source + i * width, destination + i * width, width);
    }
    return count * width;
}

// Date and time bytes stay as they are.
constexpr size_t kDateTimeSize = 7;

} // namespace

// Writes the header, then the body its ESV calls for, and OPC last. Once the pointer check has
// passed, the length stays 0 until everything fits, so a failed build reports nothing to send
// although the buffer may be partly written. Codes left out are no failure: if none remain, the
// result is still kMidOk with an OPC of 0.
int MidCreateRequest(uint16_t tid, uint32_t seoj, uint32_t deoj, uint8_t esv, size_t getCount,
                     const uint8_t* getCodes, size_t setCount, const uint8_t* setCodes, const uint8_t* setSizes,
                     const unsigned char* setData, unsigned char* frame, size_t frameSize,
                     uint16_t* length)
{
    if (frame == nullptr || length == nullptr) {
        return kMidBadArgument;
    }
    *length = 0;
    const PropertyAnalysisRecord* table = nullptr;
    if (MidGetAnalysisTable(deoj, &table) != kMidOk) {
        if (Printing()) {
            printf("<MidCreateRequest>:invalid EOJ code [0x%06lX]\n", Hex(deoj));
        }
        return kMidNotFound;
    }
    // Must come before the header bytes are written, and it gives the writer its minimum room.
    if (frameSize < kMidFrameHeaderSize) {
        if (Printing()) {
            printf("<MidCreateRequest>: frame buffer too small. [size=%zu]\n", frameSize);
        }
        return kMidSizeError;
    }
    frame[0] = kMidEhd1;
    frame[1] = kMidEhd2;
    frame[2] = static_cast<unsigned char>(tid >> 8);
    frame[3] = static_cast<unsigned char>(tid);
    // Notifications and InfcRes ignore the caller's seoj and use the fixed notification SEOJ. An
    // unknown ESV gets through this switch with a line and is refused by the second one.
    switch (esv) {
    case kMidEsvSetI: case kMidEsvSetC: case kMidEsvGet: case kMidEsvInfReq: case kMidEsvSetGet: case kMidEsvSetRes:
    case kMidEsvGetRes:
        MidPutEoj(frame + kMidOffsetSeoj, seoj);
        break;
    case kMidEsvInf: case kMidEsvInfc: case kMidEsvInfcRes:
        MidPutEoj(frame + kMidOffsetSeoj, kMidNotificationSeoj);
        break;
    default:
        MidPutEoj(frame + kMidOffsetSeoj, seoj);
        if (Printing()) {
            printf("<MidCreateRequest>: invalid ESV code. [0x%02X]\n", esv);
        }
        break;
    }
    MidPutEoj(frame + kMidOffsetDeoj, deoj);
    frame[kMidOffsetEsv] = esv;
    frame[kMidOffsetOpc] = 0;

    // Null arrays are accepted as long as their count is 0. The ESV decides which of the two
    // results matters.
    const bool missingGet = getCount > 0 && getCodes == nullptr;
    const bool missingSet = setCount > 0 && (setCodes == nullptr || setSizes == nullptr || setData == nullptr);
    RequestWriter writer(frame, frameSize);
    bool built = true;
    size_t opc = 0;
    switch (esv) {
    // These carry bare codes, SetRes included, so the set arrays are not looked at.
    case kMidEsvGet: case kMidEsvInfReq: case kMidEsvSetRes:
        if (missingGet) {
            return kMidBadArgument;
        }
        built = PlaceGetCodes(writer, deoj, table, getCount, getCodes, [deoj](uint8_t epc) {
            printf("<MidCreateRequest>: invalid EPC code-2.eoj[0x%06lX] epc[0x%02X]\n", Hex(deoj), epc);
        });
        opc = writer.TakePlaced();
        break;
    // GetRes and the notifications carry data just as a set request does, so their properties come
    // from the set arrays.
    case kMidEsvSetI: case kMidEsvSetC: case kMidEsvGetRes: case kMidEsvInf: case kMidEsvInfc:
        if (missingSet) {
            return kMidBadArgument;
        }
        built = PlaceSetEntries(writer, deoj, table, setCount, setCodes, setSizes, setData, false);
        opc = writer.TakePlaced();
        break;
    case kMidEsvSetGet: {
        if (missingGet || missingSet) {
            return kMidBadArgument;
        }
        // The set part goes first, then one byte for the get count, then the get codes. One set
        // entry of 2 bytes and one get code fill bytes 12 to 15, 16 and 17 to 18, for a length of
        // 19.
        size_t getCountAt = 0;
        built = PlaceSetEntries(writer, deoj, table, setCount, setCodes, setSizes, setData, true);
        // Has to be taken before the get codes are placed, or both parts would be counted together
        // in OPC.
        opc = writer.TakePlaced();
        // The chain stops at the first overflow, so the get count is written only when its byte
        // was reserved.
        built = built && writer.Reserve(&getCountAt) &&
                PlaceGetCodes(writer, deoj, table, getCount, getCodes, [](uint8_t epc) {
                    printf("<MidCreateRequest>: invalid EPC code-4. [0x%02X]\n", epc);
                });
        if (built) {
            frame[getCountAt] = static_cast<unsigned char>(writer.TakePlaced());
        }
        break;
    }
    default:
        if (Printing()) {
            printf("<MidCreateRequest>: invalid ESV code. [0x%02X]\n", esv);
        }
        return kMidBadArgument;
    }
    if (!built) {
        return kMidSizeError;
    }
    // Both casts keep the full value: a part holds at most 255 properties and the offset is at
    // most 65535.
    frame[kMidOffsetOpc] = static_cast<unsigned char>(opc);
    *length = static_cast<uint16_t>(writer.Offset());
    return kMidOk;
}

// Goes from cheap to costly: header, TID, service, then a walk over the properties. The sent frame
// comes without a length, so its first 11 bytes must be readable.
int MidRecvDeviceChk(size_t length, const unsigned char* received, const unsigned char* sent)
{
    if (received == nullptr || length < kMidFrameHeaderSize || received[0] != kMidEhd1 || received[1] != kMidEhd2) {
        return kMidBadArgument;
    }
    // Without a sent frame the TID and service tests drop out and only the structure is checked.
    if (sent != nullptr && (received[2] != sent[2] || received[3] != sent[3])) {
        return kMidBadArgument;
    }
    if (sent != nullptr && !Answers(received[kMidOffsetEsv], sent[kMidOffsetEsv])) {
        return kMidBadArgument;
    }
    size_t offset = 0;
    size_t count = 0;
    // ReadPart passes the set part of a SetGet reply and leaves the offset at the get part, so the
    // two calls together cover both lists. Bytes behind the last property are accepted.
    if (!ReadPart(received, length, &offset, &count) || !SkipProperties(received, length, count, &offset)) {
        return kMidSizeError;
    }
    return kMidOk;
}

// Looks the EPC up in the sender's class table, walks the list and converts the first match behind
// the position. The value buffer needs room for kMidValueSize bytes. Type and position change only
// on success, while the size is 0 after a failure that follows the pointer check.
int MidRecvDevicePropGet(const unsigned char* frame, size_t length, uint8_t epc, uint8_t* type, size_t* size,
                         unsigned char* value, size_t* position)
{
    if (frame == nullptr || type == nullptr || size == nullptr || value == nullptr) {
        return kMidBadArgument;
    }
    *size = 0;
    if (length < kMidFrameHeaderSize) {
        return kMidSizeError;
    }
    // In a reply the sender is the object the properties belong to, so its SEOJ selects the table.
    const int32_t seoj = MidGetFrameSeoj(frame, length);
    const PropertyAnalysisRecord* table = nullptr;
    if (seoj < 0 || MidGetAnalysisTable(static_cast<uint32_t>(seoj), &table) != kMidOk) {
        if (Printing()) {
            // Printed from the raw bytes, since seoj may be -1 here.
            printf("<MidRecvDevicePropGet>:invalid recv SEOJ code [0x%06lX]\n",
                   Hex(MidGetEoj(frame + kMidOffsetSeoj)));
        }
        return kMidNotFound;
    }
    const PropertyAnalysisRecord* record = nullptr;
    if (MidFindAnalysisRecord(static_cast<uint32_t>(seoj), epc, 0, table, &record) != kMidOk) {
        if (Printing()) {
            printf("<MidRecvDevicePropGet>: invalid EPC code. [0x%02X]\n", epc);
        }
        return kMidUnknownEpc;
    }
    size_t offset = 0;
    size_t count = 0;
    if (!ReadPart(frame, length, &offset, &count)) {
        return kMidSizeError;
    }
    // The smallest EDT offset is 14, so 0 rules nothing out. If a call returns 14 for a property
    // with PDC 4, the next call skips that one and can find the same EPC with its data at 20.
    const size_t after = position != nullptr ? *position : 0;
    for (size_t i = 0; i < count; ++i) {
        if (offset + 2 > length || offset + 2 + frame[offset + 1] > length) {
            return kMidSizeError;
        }
        const size_t pdc = frame[offset + 1];
        const size_t edt = offset + 2;
        if (frame[offset] != epc || edt <= after) {
            offset = edt + pdc;
            continue;
        }
        // Ends the search at once; a later property with the same EPC is not tried.
        if (pdc == 0) {
            return kMidBadArgument;
        }
        // A character value is taken as long as the node sent it (a PDC is
        // at most 255): the record's size is what the standard names, and
        // a longer production number is still the device's own.
        const bool characters = record->type == kMidTypeU8 || record->type == kMidTypeBytes;
        // For these types the frame decides the length, so the PDC stands in for the table's
        // element count.
        const bool countIsSize = characters || record->type == kMidTypeDateTimeHistory;
        const size_t elements = countIsSize ? pdc : record->count;
        const size_t layout = MidValueLayoutSize(record->type, elements);
        // A type S16 or U16 with count 2 needs 4 bytes, so a PDC of 3 fails. This must precede the
        // conversion, which reads by layout and not by PDC. A layout of 0 passes here and is
        // turned down by the conversion result.
        if ((!characters && pdc > record->maxSize) || (layout != 0 && pdc < layout)) {
            return kMidSizeError;
        }
        const int converted = MidToHostOrder(value, frame + edt, record->type, elements);
        if (converted <= 0 || converted > static_cast<int>(kMidValueSize)) {
            return kMidBadArgument;
        }
        *type = record->type;
        *size = static_cast<size_t>(converted);
        if (position != nullptr) {
            *position = edt;
        }
        return kMidOk;
    }
    return kMidBadArgument;
}

// Walks the OPC list, which in a SetGet reply is the set part. An EPC that is absent, or a frame
// that ends before it is found, counts as not accepted.
int MidCheckSetAccepted(const unsigned char* frame, size_t length, uint8_t epc)
{
    if (frame == nullptr || length < kMidFrameHeaderSize) {
        return -1;
    }
    size_t offset = kMidFrameHeaderSize;
    for (size_t i = 0; i < frame[kMidOffsetOpc]; ++i) {
        if (offset + 2 > length || offset + 2 + frame[offset + 1] > length) {
            return -1;
        }
        // The first entry with the EPC decides; data sent back with it means the set was refused.
        if (frame[offset] == epc) {
            return frame[offset + 1] == 0 ? 0 : -1;
        }
        offset += 2 + frame[offset + 1];
    }
    return -1;
}

// Must agree with the byte counts of MidConvertByteOrder, because MidRecvDevicePropGet uses it to
// bound what the conversion reads.
size_t MidValueLayoutSize(uint8_t type, size_t count)
{
    switch (type) {
    case kMidTypeU8:
    case kMidTypeBytes: return count;
    case kMidTypeS16:
    case kMidTypeU16: return 2 * count;
    case kMidTypeS32:
    case kMidTypeU32: return 4 * count;
    case kMidTypeUnitU32: return 5 * count;
    // One 16-bit field and 48 values of 32 bits, 194 bytes whatever the count.
    case kMidTypeDayHistory: return 2 + 48 * 4;
    case kMidTypeDateTimeU32: return kDateTimeSize + 4;
    // Date and time must be present, so a shorter count is raised to 7 and the caller's PDC test
    // then fails.
    case kMidTypeDateTimeHistory: return count < kDateTimeSize ? kDateTimeSize : count;
    case kMidTypeDateTime: return kDateTimeSize;
    default: return 0;
    }
}

// Reversing bytes is its own inverse, so both directions do the same work and the argument is only
// checked for being one of the two. Source and destination must be separate buffers for the types
// with swapped elements, and both must hold the whole layout.
size_t MidConvertByteOrder(uint8_t type, size_t count, int direction, const unsigned char* source,
                           unsigned char* destination)
{
    if (source == nullptr || destination == nullptr ||
        (direction != kMidHostToFrame && direction != kMidFrameToHost)) {
        return 0;
    }
    switch (type) {
    case kMidTypeU8:
    case kMidTypeBytes:
        memmove(destination, source, count);
        return count;
    case kMidTypeS16:
    case kMidTypeU16: return SwapElements(source, destination, count, 2);
    case kMidTypeS32:
    case kMidTypeU32: return SwapElements(source, destination, count, 4);
    case kMidTypeUnitU32:
        // Each element is one byte that stays in place, followed by a 32-bit value that is
        // reversed.
        for (size_t i = 0; i < count; ++i) {
            destination[5 * i] = source[5 * i];
            Swap(source + 5 * i + 1, destination + 5 * i + 1, 4);
        }
        return 5 * count;
    case kMidTypeDayHistory:
        Swap(source, destination, 2);
        return 2 + SwapElements(source + 2, destination + 2, 48, 4);
    case kMidTypeDateTimeU32:
        memmove(destination, source, kDateTimeSize);
        Swap(source + kDateTimeSize, destination + kDateTimeSize, 4);
        return kDateTimeSize + 4;
    case kMidTypeDateTimeHistory: {
        // Guards the subtraction below, which would wrap around for a count under 7.
        if (count < kDateTimeSize) {
            return 0;
        }
        memmove(destination, source, kDateTimeSize);
        // A count of 17 leaves 10 bytes behind the date and time: two values are swapped and the
        // last 2 bytes are copied as they are.
        const size_t values = (count - kDateTimeSize) / 4;
        const size_t swapped = SwapElements(source + kDateTimeSize, destination + kDateTimeSize, values, 4);
        // Bytes short of a whole value stay as they are.
        memmove(destination + kDateTimeSize + swapped, source + kDateTimeSize + swapped,
                count - kDateTimeSize - swapped);
        return count;
    }
    case kMidTypeDateTime:
        memmove(destination, source, kDateTimeSize);
        return kDateTimeSize;
    default: return 0;
    }
}

int MidToHostOrder(unsigned char* destination, const unsigned char* source, uint8_t type, size_t count)
{
    // Asking with a count of 1 tells an unknown type from a known one with no elements, which
    // gives 0 and not -1.
    if (MidValueLayoutSize(type, 1) == 0) {
        return -1;
    }
    return static_cast<int>(MidConvertByteOrder(type, count, kMidHostToFrame, source, destination));
}

// The highest byte of eoj is dropped: 0x0EF001 becomes 0E F0 01.
void MidPutEoj(unsigned char* bytes, uint32_t eoj)
{
    bytes[0] = static_cast<unsigned char>(eoj >> 16);
    bytes[1] = static_cast<unsigned char>(eoj >> 8);
    bytes[2] = static_cast<unsigned char>(eoj);
}

uint32_t MidGetEoj(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 16 | static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
}

// An EOJ has 24 bits, so a real one is never negative and cannot be mistaken for -1.
int32_t MidGetFrameSeoj(const unsigned char* frame, size_t length)
{
    // Bytes 0 to 6 are enough, so a frame cut off behind its SEOJ still gives an answer.
    if (frame == nullptr || length < kMidOffsetDeoj || frame[0] != kMidEhd1 || frame[1] != kMidEhd2) {
        return -1;
    }
    return static_cast<int32_t>(MidGetEoj(frame + kMidOffsetSeoj));
}

uint8_t MidGetFrameDeojInstance(const unsigned char* frame, size_t length)
{
    // Needs bytes 0 to 9, as the instance is the last of the three DEOJ bytes.
    if (frame == nullptr || length < kMidOffsetEsv || frame[0] != kMidEhd1 || frame[1] != kMidEhd2) {
        return 255;
    }
    return frame[kMidOffsetDeoj + 2];
}

} // namespace tarn

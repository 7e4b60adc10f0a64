#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/byte_data_holder.h"
#include "device/protocol/frame_parse_result.h"
#include "device/variable/variableinformation.h"

namespace tarn {

// Steps the frame protocols share when they build a request block and walk a
// received frame. tag names the calling protocol in its log lines. No state.
class DeviceProtocolFrame
{
public:
    // Bytes of the 16-bit frame length in front of every request frame.
    static constexpr size_t kCountSize = 2;
    static constexpr size_t kMaxFrameLength = 0xFFFF;

    // A block with room for the length and a frame of reserved bytes; null
    // (with an error line) when the frame would be longer than
    // kMaxFrameLength, or when no memory is had.
    static std::shared_ptr<ByteDataHolder> NewBlock(const std::string& tag, size_t reserved);
    // Writes frameLength in front of the frame, least significant byte first.
    static void WriteFrameLength(ByteDataHolder& block, size_t frameLength);

    // A field's byte size, 0 when it has none.
    static size_t FieldSize(const Variableinformation& field);
    // True when the walk passes over the field: no field, the offset at or
    // beyond the frame or beyond int, or a field whose default is "none".
    static bool Skips(const std::shared_ptr<Variableinformation>& field, size_t offset, size_t length);
    // A one-byte-per-address field read with its Address moved to the byte
    // offset, as the walkers locate header fields.
    static int32_t ReadHeaderField(Variableinformation& field, const unsigned char* data, size_t length,
                                   size_t offset);
    // Hands on the dataLength bytes at *offset as the result's data part and
    // moves *offset past them. False, with the result cleared and marked as a
    // check error, when the byte count runs beyond the frame; deviceText
    // names the device in the debug line.
    static bool TakeDataPart(const std::string& tag, const std::string& deviceText, const unsigned char* data,
                             size_t length, size_t* offset, size_t dataLength, FrameParseResult& result);
};

} // namespace tarn

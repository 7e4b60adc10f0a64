/*
 * Makes the length-prefixed block that a request frame is written into, and does the
 * bounds-checked steps of a walk over a received frame. A builder takes its block from NewBlock,
 * fills in the frame behind the prefix and finishes with WriteFrameLength. A parser asks Skips
 * before each field, which guarantees that the offset lies inside the frame for the reads and
 * subtractions that follow.
 */
#include "device/protocol/device_protocol_frame.h"

#include <climits>

#include "log/logger_log.h"

namespace tarn {

std::shared_ptr<ByteDataHolder> DeviceProtocolFrame::NewBlock(const std::string& tag, size_t reserved)
{
    // The prefix holds 16 bits, so 65535 is the longest length it can carry; 65536 would be stored
    // as 0.
    if (reserved > kMaxFrameLength) {
        LoggerLog::Error(tag, "BuildRequest frame too long [" + std::to_string(reserved) + "]");
        return nullptr;
    }
    auto block = std::make_shared<ByteDataHolder>(kCountSize + reserved);
    if (block->data == nullptr) {
        return nullptr;
    }
    return block;
}

void DeviceProtocolFrame::WriteFrameLength(ByteDataHolder& block, size_t frameLength)
{
    // A length of 300 (0x012C) is stored as 0x2C, 0x01.
    block.data[0] = static_cast<unsigned char>(frameLength & 0xFF);
    block.data[1] = static_cast<unsigned char>((frameLength >> 8) & 0xFF);
}

size_t DeviceProtocolFrame::FieldSize(const Variableinformation& field)
{
    const int size = field.GetByteSize();
    // A negative size cast to size_t would become a huge step, so it counts as 0.
    return size > 0 ? static_cast<size_t>(size) : 0;
}

bool DeviceProtocolFrame::Skips(const std::shared_ptr<Variableinformation>& field, size_t offset, size_t length)
{
    // The INT_MAX test keeps the offset intact when ReadHeaderField casts it to int.
    return !field || offset >= length || offset > static_cast<size_t>(INT_MAX) || field->IsDefaultValueNone();
}

int32_t DeviceProtocolFrame::ReadHeaderField(Variableinformation& field, const unsigned char* data, size_t length,
                                             size_t offset)
{
    field.SetAddress(static_cast<int>(offset));
    return field.ReadValue(data, length, 0, nullptr);
}

// Needs *offset <= length: the subtraction is unsigned and would otherwise wrap, letting too large
// a count pass.
bool DeviceProtocolFrame::TakeDataPart(const std::string& tag, const std::string& deviceText,
                                       const unsigned char* data, size_t length, size_t* offset, size_t dataLength,
                                       FrameParseResult& result)
{
    // A byte count beyond the bytes received would hand on a data part
    // outside the frame.
    if (dataLength > length - *offset) {
        LoggerLog::Debug(tag, "[" + deviceText + "] Byte count exceeds the frame. [" + std::to_string(dataLength) +
                                  "]");
        result.data = nullptr;
        result.dataLength = 0;
        result.checkError = true;
        return false;
    }
    result.data = data + *offset;
    result.dataLength = dataLength;
    *offset += dataLength;
    return true;
}

} // namespace tarn

/*
 * Builds Modbus request blocks from a field list and walks replies along such a list, checking
 * address, byte count and check code. Building takes two passes, one to add up the room and one to
 * let each field write itself behind the length prefix. Parsing moves a single offset through the
 * reply; the byte count field has to come before the data field it sizes, and the check code
 * covers everything in front of its own field. The outcome of a walk is gathered in one
 * FrameParseResult.
 */
#include "device/protocol/device_protocol_modbus_rtu.h"

#include <cstring>
#include <iostream>

#include "common/check_sum.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_frame.h"
#include "device/query_interface.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "DeviceProtocolModbusRTU";

constexpr size_t kCountSize = DeviceProtocolFrame::kCountSize;

// The check code of frame[0, length) named by checkName; empty when it
// cannot be computed.
std::shared_ptr<ByteDataHolder> CheckCode(const std::string& checkName, const unsigned char* frame, size_t length)
{
    if (StringUtil::ICompare(checkName, kErrorCheckFcs) == 0) {
        return CheckSum::Fcs16(frame, length);
    }
    if (StringUtil::ICompare(checkName, kErrorCheckFcc) == 0) {
        // A holder without memory is returned as it is; ParseResponse tests its data pointer and
        // treats it as a mismatch.
        auto code = std::make_shared<ByteDataHolder>(1);
        if (code->data != nullptr) {
            code->data[0] = static_cast<unsigned char>(CheckSum::Bcc(frame, length));
        }
        return code;
    }
    // Every name other than the two tested above, an empty or unknown one included, ends up with
    // CRC-16.
    return CheckSum::Crc16(frame, length);
}

} // namespace

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::BuildModbusBlock(DeviceOperationInterface& device,
                                                                          const std::string& protocol,
                                                                          const std::string& checkName,
                                                                          const QueryInterface& query,
                                                                          const VariableList& fields,
                                                                          bool zeroFirstByte)
{
    // Fields of 1, 1, 2, 2 and 2 bytes reserve 8, which gives a block of 10 bytes with the prefix.
    // This pass must leave out the same fields as the writing pass, or the room would not fit what
    // is written.
    size_t reserved = 0;
    for (const auto& field : fields) {
        if (field && !field->IsDefaultValueNone()) {
            reserved += DeviceProtocolFrame::FieldSize(*field);
        }
    }
    auto block = DeviceProtocolFrame::NewBlock(kTag, reserved);
    if (!block) {
        return nullptr;
    }
    // The frame starts behind the prefix, so offsets and check codes count from the first frame
    // byte and leave the length out.
    unsigned char* frame = block->data + kCountSize;
    size_t frameLength = 0;
    bool first = true;
    for (const auto& field : fields) {
        if (!field || field->IsDefaultValueNone()) {
            continue;
        }
        const size_t start = frameLength;
        // Each field gets the room that is left, and also the frame start with the count written
        // so far, which is what a check code field needs to cover the bytes before it.
        const int written = field->BuildRequestField(frame + frameLength, reserved - frameLength, device, query,
                                                     protocol, checkName, frame, frameLength);
        // A result of 0, below 0 or above the room left does not advance the frame: the next field
        // then starts at the same place, and frameLength can never pass reserved.
        if (written > 0 && static_cast<size_t>(written) <= reserved - frameLength) {
            frameLength += static_cast<size_t>(written);
        }
        // The byte is cleared before the next field is written, so a check code further down the
        // list is computed over the 0 and not over the device's own address. The start < reserved
        // test avoids a write when no room was reserved at all.
        if (first && zeroFirstByte && start < reserved) {
            frame[start] = 0;
        }
        first = false;
    }
    // The prefix carries the bytes really written, which may be fewer than the bytes reserved.
    DeviceProtocolFrame::WriteFrameLength(*block, frameLength);
    return block;
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::BuildRequest(DeviceOperationInterface& device,
                                                                      const std::string& protocol,
                                                                      const std::string& checkName,
                                                                      const QueryInterface& query,
                                                                      const VariableList& fields)
{
    return BuildModbusBlock(device, protocol, checkName, query, fields, false);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::BuildRequestSC(DeviceOperationInterface& device,
                                                                        const std::string& protocol,
                                                                        const std::string& checkName,
                                                                        const QueryInterface& query,
                                                                        const VariableList& fields)
{
    auto block = BuildModbusBlock(device, protocol, checkName, query, fields, true);
    if (!block) {
        return block;
    }
    // A block of just the prefix has no first frame byte to show. The byte is printed as a raw
    // character, not as a number.
    const char address = block->size > kCountSize ? static_cast<char>(block->data[kCountSize]) : '\0';
    std::cout << " write [" << address << "]" << std::endl;
    std::cout << "[" << query.GetQueryId() << "][" << block->ToHexString() << "]" << std::endl;
    return block;
}

std::shared_ptr<FrameParseResult> DeviceProtocolModbusRTU::ParseResponse(const DeviceOperationInterface& device,
                                                                         const std::string& protocol,
                                                                         const std::string& checkName,
                                                                         const unsigned char* data, size_t length,
                                                                         const VariableList& fields)
{
    (void)protocol;
    auto result = std::make_shared<FrameParseResult>();
    // Starts as an error and is cleared in one place only, so a null or cut reply, a foreign
    // address or a field list without a check code field all come back as errors.
    result->checkError = true;
    if (data == nullptr) {
        // With length 0 Skips passes over every field, so the null pointer is never read and
        // frameLength is 0.
        length = 0;
    }
    size_t offset = 0;
    size_t dataLength = 0;
    // Take the 9-byte reply 01 03 04, four data bytes and a 2-byte CRC, with one-byte header
    // fields. The header moves offset to 3 and sets dataLength to 4, the data part is bytes 3 to
    // 6, and the CRC over the first 7 bytes is compared with bytes 7 and 8. frameLength becomes 9.
    for (const auto& field : fields) {
        if (DeviceProtocolFrame::Skips(field, offset, length)) {
            continue;
        }
        if (field->IsByteCount()) {
            const int32_t count = DeviceProtocolFrame::ReadHeaderField(*field, data, length, offset);
            // A negative count would turn into a huge size_t, so it is taken as no data.
            dataLength = count > 0 ? static_cast<size_t>(count) : 0;
            offset += DeviceProtocolFrame::FieldSize(*field);
        } else if (field->IsSlaveAddress()) {
            const int32_t received = DeviceProtocolFrame::ReadHeaderField(*field, data, length, offset);
            if (received != device.GetModbusAddress()) {
                LoggerLog::Debug(kTag, "SlaveAddress is not match " + std::to_string(device.GetModbusAddress()) + ":" +
                                           std::to_string(received));
                // Ends the walk before any later field is read; frameLength then stops at the
                // address field.
                break;
            }
            offset += DeviceProtocolFrame::FieldSize(*field);
        } else if (field->IsData()) {
            if (dataLength == 0) {
                // Without a positive count read earlier the field takes up no bytes, so the next
                // field is looked for at the same offset.
                continue;
            }
            // The data part is set before the check code is tested, so a result can hold data
            // while checkError is true; the flag has to be looked at first.
            if (!DeviceProtocolFrame::TakeDataPart(kTag, std::to_string(device.GetModbusAddress()), data, length,
                                                   &offset, dataLength, *result)) {
                break;
            }
        } else if (field->IsErrorCheck()) {
            const auto code = CheckCode(checkName, data, offset);
            // The size test comes before memcmp so that a reply cut inside its check code is not
            // read past its end.
            if (code && code->data != nullptr && code->size <= length - offset &&
                std::memcmp(code->data, data + offset, code->size) == 0) {
                result->checkError = false;
            } else {
                LoggerLog::Debug(kTag, "[" + std::to_string(device.GetModbusAddress()) + "] Error check not match.");
            }
            offset += DeviceProtocolFrame::FieldSize(*field);
        } else {
            offset += DeviceProtocolFrame::FieldSize(*field);
        }
    }
    result->frameLength = offset;
    return result;
}

} // namespace tarn

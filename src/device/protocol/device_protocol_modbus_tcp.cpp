/*
 * Builds Modbus TCP requests with the block builder of the RTU protocol and walks replies without
 * computing a check code. An error is instead reported for a byte count that runs beyond the frame
 * or for a function byte with its top bit set. The walk moves one offset along the field list, and
 * the byte count read on the way sizes the data field behind it.
 */
#include "device/protocol/device_protocol_modbus_tcp.h"

#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_frame.h"
#include "device/protocol/device_protocol_modbus_rtu.h"
#include "device/variable/variable_vocabulary.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "DeviceProtocolModbusTCP";

constexpr unsigned char kExceptionFlag = 0x80;

} // namespace

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::BuildRequest(DeviceOperationInterface& device,
                                                                      const std::string& protocol,
                                                                      const std::string& checkName,
                                                                      const QueryInterface& query,
                                                                      const VariableList& fields)
{
    // The field list alone makes the difference to an RTU frame: the builder writes whatever
    // fields it is given, in list order.
    return DeviceProtocolModbusRTU::BuildModbusBlock(device, protocol, checkName, query, fields, false);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::BuildRequestSC(DeviceOperationInterface& device,
                                                                        const std::string& protocol,
                                                                        const std::string& checkName,
                                                                        const QueryInterface& query,
                                                                        const VariableList& fields)
{
    // Clears the first byte of the frame's first written field, whatever that field is, and prints
    // no trace, unlike the RTU counterpart.
    return DeviceProtocolModbusRTU::BuildModbusBlock(device, protocol, checkName, query, fields, true);
}

std::shared_ptr<FrameParseResult> DeviceProtocolModbusTCP::ParseResponse(const DeviceOperationInterface& device,
                                                                         const std::string& protocol,
                                                                         const std::string& checkName,
                                                                         const unsigned char* data, size_t length,
                                                                         const VariableList& fields)
{
    (void)protocol;
    (void)checkName;
    // checkError keeps the value a new FrameParseResult has unless one of the two error cases
    // below sets it.
    auto result = std::make_shared<FrameParseResult>();
    if (data == nullptr) {
        // Makes Skips pass over every field, so a null pointer is never read and frameLength is 0.
        length = 0;
    }
    size_t offset = 0;
    size_t dataLength = 0;
    for (const auto& field : fields) {
        if (DeviceProtocolFrame::Skips(field, offset, length)) {
            continue;
        }
        const size_t size = DeviceProtocolFrame::FieldSize(*field);
        if (field->IsByteCount()) {
            const int32_t count = DeviceProtocolFrame::ReadHeaderField(*field, data, length, offset);
            // Counts of 0 or below mean no data; the data field is then passed over without moving
            // the offset.
            dataLength = count > 0 ? static_cast<size_t>(count) : 0;
            offset += size;
        } else if (field->IsData()) {
            if (dataLength == 0) {
                continue;
            }
            if (!DeviceProtocolFrame::TakeDataPart(kTag, device.GetPhysicalId(), data, length, &offset, dataLength,
                                                   *result)) {
                // TakeDataPart has already marked the error and left offset at the start of the
                // data, so frameLength covers just the fields before it.
                break;
            }
        } else if (field->GetName() == kVarFieldFunction && size > 0 && size <= length - offset &&
                   (data[offset + size - 1] & kExceptionFlag) != 0) {
            // An exception reply is an error reply, as its check code makes it
            // under Modbus RTU.
            LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] Exception reply. [" +
                                       std::to_string(data[offset + size - 1]) + "]");
            result->checkError = true;
            offset += size;
            // Stopping here keeps the bytes after the function field from being taken as a byte
            // count and data. With 7 bytes in front of a one-byte function field, frameLength ends
            // at 8 and the exception code behind it is not counted.
            break;
        } else {
            // Slave address and check code fields also land here and are passed over by size,
            // without a comparison.
            offset += size;
        }
    }
    result->frameLength = offset;
    return result;
}

} // namespace tarn

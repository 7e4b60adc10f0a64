#include "device/protocol/device_protocol_modbus_tcp.h"

#include <climits>

#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_modbus_rtu.h"
#include "device/variable/variable_vocabulary.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "DeviceProtocolModbusTCP";

constexpr unsigned char kExceptionFlag = 0x80;

size_t FieldSize(const Variableinformation& field)
{
    const int size = field.GetByteSize();
    return size > 0 ? static_cast<size_t>(size) : 0;
}

} // namespace

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::BuildRequest(DeviceOperationInterface& device,
                                                                      const std::string& protocol,
                                                                      const std::string& checkName,
                                                                      const QueryInterface& query,
                                                                      const VariableList& fields)
{
    return DeviceProtocolModbusRTU::BuildModbusBlock(device, protocol, checkName, query, fields, false);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::BuildRequestSC(DeviceOperationInterface& device,
                                                                        const std::string& protocol,
                                                                        const std::string& checkName,
                                                                        const QueryInterface& query,
                                                                        const VariableList& fields)
{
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
    auto result = std::make_shared<FrameParseResult>();
    if (data == nullptr) {
        length = 0;
    }
    size_t offset = 0;
    size_t dataLength = 0;
    for (const auto& field : fields) {
        if (!field || offset >= length || offset > static_cast<size_t>(INT_MAX) || field->IsDefaultValueNone()) {
            continue;
        }
        const size_t size = FieldSize(*field);
        if (field->IsByteCount()) {
            field->SetAddress(static_cast<int>(offset));
            const int32_t count = field->ReadValue(data, length, 0, nullptr);
            dataLength = count > 0 ? static_cast<size_t>(count) : 0;
            offset += size;
        } else if (field->IsData()) {
            if (dataLength == 0) {
                continue;
            }
            // A byte count beyond the bytes received would hand on a data part
            // outside the frame.
            if (dataLength > length - offset) {
                LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] Byte count exceeds the frame. [" +
                                           std::to_string(dataLength) + "]");
                result->data = nullptr;
                result->dataLength = 0;
                result->checkError = true;
                break;
            }
            result->data = data + offset;
            result->dataLength = dataLength;
            offset += dataLength;
        } else if (field->GetName() == kVarFieldFunction && size > 0 && size <= length - offset &&
                   (data[offset + size - 1] & kExceptionFlag) != 0) {
            // An exception reply is an error reply, as its check code makes it
            // under Modbus RTU.
            LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] Exception reply. [" +
                                       std::to_string(data[offset + size - 1]) + "]");
            result->checkError = true;
            offset += size;
            break;
        } else {
            offset += size;
        }
    }
    result->frameLength = offset;
    return result;
}

} // namespace tarn

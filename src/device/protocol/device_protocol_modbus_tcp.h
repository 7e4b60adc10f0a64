#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/byte_data_holder.h"
#include "device/protocol/frame_parse_result.h"
#include "device/variable/variableinformation.h"

namespace tarn {

class DeviceOperationInterface;
class QueryInterface;

// Modbus TCP frames: the header fields are ordinary fields of the
// definition's lists ("UnitID" takes the device's unit id). No check code,
// no slave-address test. No state.
class DeviceProtocolModbusTCP
{
public:
    virtual ~DeviceProtocolModbusTCP() = default;

    // The request block of the Modbus RTU builder; "ErrorCheck" writes nothing.
    static std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device, const std::string& protocol,
                                                         const std::string& checkName, const QueryInterface& query,
                                                         const VariableList& fields);
    // The same frame with its first byte 0.
    static std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const QueryInterface& query, const VariableList& fields);
    // Walks the reply. checkError is set for an exception reply (function
    // code with 0x80 set) and for a byte count beyond the bytes received.
    // Rewrites the Address of the "ByteCount" field.
    static std::shared_ptr<FrameParseResult> ParseResponse(const DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const unsigned char* data, size_t length,
                                                           const VariableList& fields);
};

} // namespace tarn

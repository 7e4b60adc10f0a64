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

// Modbus RTU frames built and walked along a definition's field lists. The
// request block is a 2-byte frame length (least significant byte first)
// followed by the frame. No state.
class DeviceProtocolModbusRTU
{
public:
    virtual ~DeviceProtocolModbusRTU() = default;

    // Every field not marked "none" reserves its byte size and is written by
    // the variable in list order; empty when no block can be made.
    static std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device, const std::string& protocol,
                                                         const std::string& checkName, const QueryInterface& query,
                                                         const VariableList& fields);
    // The same frame with its first byte 0 (the broadcast address), traced
    // to standard output.
    static std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const QueryInterface& query, const VariableList& fields);
    // Walks the reply; checkError stays true unless the check code matches.
    // Rewrites the Address of the "ByteCount" and "SlaveAddress" fields.
    static std::shared_ptr<FrameParseResult> ParseResponse(const DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const unsigned char* data, size_t length,
                                                           const VariableList& fields);

    // The request block shared by the Modbus protocols; with zeroFirstByte the
    // first field's first byte is set to 0 right after it is written.
    static std::shared_ptr<ByteDataHolder> BuildModbusBlock(DeviceOperationInterface& device,
                                                            const std::string& protocol, const std::string& checkName,
                                                            const QueryInterface& query, const VariableList& fields,
                                                            bool zeroFirstByte);
};

} // namespace tarn

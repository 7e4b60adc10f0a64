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

// Chooses the frame protocol by the definition's RS485Mode text ("ModbusRTU",
// "ModbusTCP", "ASCII", exact case); any other name gives an empty block or
// result. protocol and checkName are the definition's RS485Mode and
// ErrorCheck texts. No state.
class DeviceProtocolUtility
{
public:
    virtual ~DeviceProtocolUtility() = default;

    // The request block: a 2-byte frame length (least significant byte first)
    // followed by the frame built from the query's field list.
    static std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device, const std::string& protocol,
                                                         const std::string& checkName, const QueryInterface& query,
                                                         const VariableList& fields);
    // The same with the first frame byte 0, for the self-consumption stop.
    static std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const QueryInterface& query, const VariableList& fields);
    // Walks a received frame along the response's field list; baseAddress
    // (the query's register address) is used by ASCII only.
    static std::shared_ptr<FrameParseResult> ParseResponse(const DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const unsigned char* data, size_t length,
                                                           const VariableList& fields, int baseAddress);
};

} // namespace tarn

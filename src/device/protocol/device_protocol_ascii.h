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
class Variables;

// Text frames with a block check code ("BCC-1" raw XOR byte, "BCC-2" and
// "BCC-3" hexadecimal sums, "BCC-4" hexadecimal XOR). Replies are verified
// first over the whole frame; their data part (fixed-width or
// comma-separated text) is handed to the definition's variables as received
// texts by register address. No state.
class DeviceProtocolASCII
{
public:
    virtual ~DeviceProtocolASCII() = default;

    // Every field is written in list order; "ErrorCheck" gets the code over
    // the bytes written before it. Each field reserves room for what it
    // writes.
    static std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device, const std::string& protocol,
                                                         const std::string& checkName, const QueryInterface& query,
                                                         const VariableList& fields);
    // The same frame with its first byte 0.
    static std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const QueryInterface& query, const VariableList& fields);
    // Verifies the check code, tests the slave address, and hands the data
    // part to the variables starting at baseAddress. Clears every received
    // text of the definition first.
    static std::shared_ptr<FrameParseResult> ParseResponse(const DeviceOperationInterface& device,
                                                           const std::string& protocol, const std::string& checkName,
                                                           const unsigned char* data, size_t length,
                                                           const VariableList& fields, int baseAddress);

    // The frame's check code matches the one named by checkName.
    static bool CheckFrameCode(const unsigned char* data, size_t length, const std::string& checkName,
                               const VariableList& fields);
    // Sizes of the fields from the end of the list back to and including
    // "ErrorCheck" (all fields when there is none).
    static int GetTrailerLength(const VariableList& fields);
    // Comma-separated pieces, empty ones included, to consecutive addresses;
    // false at the first piece without a variable. variables may be null.
    // filled, when given, counts the addresses that got a piece.
    static bool ParseCsvData(const Variables* variables, const unsigned char* data, size_t length, int baseAddress,
                             FrameParseResult* filled = nullptr);
    // Fixed-width texts to consecutive addresses; false at the first address
    // without a variable. variables may be null. The walk stops at a field
    // that the characters left do not hold whole and hands on no part of
    // it; filled, when given, counts the addresses that got their whole text
    // and notes such a cut field.
    static bool ParseFixedData(const Variables* variables, const unsigned char* data, size_t length, int baseAddress,
                               FrameParseResult* filled = nullptr);
    // When the unit flag of a "unit" variable is set, the variables at its
    // target address take its "DefaultValue" as their unit.
    static void ApplyUnit(const Variables* variables, const Variableinformation& unitVariable);
};

} // namespace tarn

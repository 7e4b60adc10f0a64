#include "device/query.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "common/constants.h"
#include "common/string_util.h"
#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/query_info.h"
#include "device/response_condition.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "Query";

constexpr int kWriteSingleCoil = 5;
constexpr int kWriteSingleRegister = 6;
constexpr int kWriteMultipleRegisters = 16;
// A Modbus exception reply carries the function code with this bit set.
constexpr unsigned char kExceptionBit = 0x80;
// Modbus TCP: transaction id, protocol id and length come before the unit id;
// a write-multiple reply carries a length of its own there.
constexpr size_t kTcpUnitIdOffset = 6;
// The last two reply bytes (the check code under Modbus RTU) are not compared.
constexpr size_t kEchoTrailer = 2;
// A write-multiple reply echoes unit or slave address, function, start and
// quantity.
constexpr size_t kWriteMultipleEchoLength = 6;

using ExchangeFailure = ResponseCondition::ExchangeFailure;

// Sets number from the attribute when it is not empty; otherwise leaves it.
void ReadNumber(const XmlNode& element, const std::string& attribute, int* number)
{
    const std::string text = element.GetAttribute(attribute);
    if (!text.empty()) {
        *number = StringUtil::ToInt(text);
    }
}

bool IsFrameProtocol(const std::string& protocol)
{
    return protocol == kProtocolModbusRtu || protocol == kProtocolModbusTcp || protocol == kProtocolAscii;
}

// The frame bytes of a request block: the 2-byte count, bounded by the block.
size_t FrameLength(const ByteDataHolder& request)
{
    const size_t counted = static_cast<size_t>(request.data[0]) | (static_cast<size_t>(request.data[1]) << 8);
    return std::min(counted, request.size - 2);
}

// Where a reply's echo is compared with the request frame, and how long the
// whole echo is.
struct EchoLayout
{
    size_t start = 0;
    size_t compared = 0;
    size_t length = 0;
};

// Under Modbus TCP the unit id and the PDU are compared (the header's length
// differs for a write-multiple reply), under RTU and ASCII all but the last
// two bytes. A write-multiple reply of the two Modbus forms is shorter than
// its request; a text frame has no such cut, its echo is the request.
EchoLayout ExpectedEcho(const std::string& protocol, int function, size_t frameLength)
{
    EchoLayout echo;
    const bool multiple = function == kWriteMultipleRegisters && protocol != kProtocolAscii;
    if (protocol == kProtocolModbusTcp) {
        echo.start = kTcpUnitIdOffset;
        echo.length = multiple ? kTcpUnitIdOffset + kWriteMultipleEchoLength : frameLength;
        echo.compared = echo.length > echo.start ? echo.length - echo.start : 0;
    } else {
        echo.length = multiple ? kWriteMultipleEchoLength + kEchoTrailer : frameLength;
        echo.compared = echo.length > kEchoTrailer ? echo.length - kEchoTrailer : 0;
    }
    return echo;
}

// Only a reply as long as the echo whose compared bytes equal the request
// is the echo. A Modbus exception reply is no echo whatever its length, so
// it fails as a read's exception reply does, not as a wrong length.
ExchangeFailure CheckEchoBytes(const std::string& protocol, int function, const ByteDataHolder& request,
                               const unsigned char* data, size_t length)
{
    if (request.data == nullptr || request.size < 2) {
        return ExchangeFailure::kNotTheEcho;
    }
    const unsigned char* frame = request.data + 2;
    const EchoLayout echo = ExpectedEcho(protocol, function, FrameLength(request));
    if (echo.compared == 0 || echo.start + echo.compared > FrameLength(request)) {
        return ExchangeFailure::kNotTheEcho;
    }
    if (data == nullptr || length == 0) {
        return ExchangeFailure::kWrongLength;
    }
    const size_t functionAt = echo.start + 1;
    if (protocol != kProtocolAscii && length > functionAt && (data[functionAt] & kExceptionBit) != 0 &&
        (data[functionAt] & ~kExceptionBit) == frame[functionAt]) {
        return ExchangeFailure::kNotTheEcho;
    }
    if (length != echo.length) {
        return ExchangeFailure::kWrongLength;
    }
    ByteDataHolder reply(echo.compared);
    if (reply.data == nullptr) {
        return ExchangeFailure::kNotTheEcho;
    }
    std::memcpy(reply.data, data + echo.start, echo.compared);
    return reply.Equals(frame + echo.start, echo.compared) ? ExchangeFailure::kNone : ExchangeFailure::kNotTheEcho;
}

std::shared_ptr<ResponseCondition> CheckEcho(const std::shared_ptr<ByteDataHolder>& request,
                                             const std::string& protocol, int function, const unsigned char* data,
                                             size_t length)
{
    const ExchangeFailure failure =
        request ? CheckEchoBytes(protocol, function, *request, data, length) : ExchangeFailure::kNotTheEcho;
    return failure == ExchangeFailure::kNone ? std::make_shared<ResponseCondition>(true, 0)
                                             : ResponseCondition::MakeFailedEcho(failure);
}

} // namespace

std::unique_ptr<Query> Query::Create(const XmlNode& element)
{
    if (element.name != kDevTagOperationInfo) {
        return nullptr;
    }
    std::unique_ptr<Query> query(new Query());
    bool present = false;
    for (const auto& child : element.children) {
        if (child->name == kDevTagQuery) {
            query->queryId_ = child->GetAttribute(kDevAttrQueryId);
            query->function_ = child->GetAttribute(kDevAttrFunction);
            query->writeData_ = child->GetAttribute(kDevAttrWriteData);
            ReadNumber(*child, kDevAttrAddress, &query->address_);
            ReadNumber(*child, kDevAttrAddressOffset, &query->addressOffset_);
            ReadNumber(*child, kDevAttrNumber, &query->number_);
            present = true;
        } else if (child->name == kDevTagResponse) {
            query->response_ = Response::Create(*child);
        }
    }
    if (!present) {
        return nullptr;
    }
    return query;
}

int Query::GetResponseId() const
{
    return response_ ? response_->GetResponseId() : -1;
}

std::shared_ptr<ByteDataHolder> Query::BuildRequest(DeviceOperationInterface& device) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    const auto info = definition != nullptr ? definition->GetQueryInfo(queryId_) : nullptr;
    return info ? info->BuildRequest(device, *this) : nullptr;
}

std::shared_ptr<ByteDataHolder> Query::BuildRequestSC(DeviceOperationInterface& device) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    const auto info = definition != nullptr ? definition->GetQueryInfo(queryId_) : nullptr;
    return info ? info->BuildRequestSC(device, *this) : nullptr;
}

std::shared_ptr<ByteDataHolder> Query::BuildCheckRequest(DeviceOperationInterface& device) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    const auto info = definition != nullptr ? definition->GetQueryInfo(queryId_) : nullptr;
    return info ? info->BuildCheckRequest(device, *this) : nullptr;
}

std::shared_ptr<ResponseCondition> Query::AnalyzeResponse(DeviceOperationInterface& device,
                                                           const unsigned char* data, size_t length) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    if (definition == nullptr) {
        return nullptr;
    }
    int function = 0;
    if (IsFrameProtocol(definition->GetRS485Mode()) && DefinitionId::Parse(function_, &function)) {
        if (function == kWriteSingleCoil || function == kWriteSingleRegister) {
            return CheckEchoBackRequest(device, data, length);
        }
        if (function == kWriteMultipleRegisters) {
            return CheckPresetMultipleResisterRequest(device, data, length);
        }
    }
    if (!response_) {
        LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] Response does not exist. QueryId[" + queryId_ + "]");
        return nullptr;
    }
    return response_->CheckResponse(device, data, length, address_, *this);
}

std::shared_ptr<ResponseCondition> Query::AnalyzeTimeout(DeviceOperationInterface& device) const
{
    return response_ ? response_->AnalyzeTimeout(device) : nullptr;
}

std::shared_ptr<ResponseCondition> Query::CheckEchoBackRequest(DeviceOperationInterface& device,
                                                               const unsigned char* data, size_t length) const
{
    try {
        const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
        const std::string protocol = definition != nullptr ? definition->GetRS485Mode() : std::string();
        return CheckEcho(BuildRequest(device), protocol, kWriteSingleRegister, data, length);
    } catch (const Poco::Exception& e) {
        LoggerLog::Fatal(kTag, "CheckEchoBackRequest  [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Fatal(kTag, "CheckEchoBackRequest  [" + std::string(e.what()) + "]");
    }
    return ResponseCondition::MakeFailedEcho(ExchangeFailure::kNotTheEcho);
}

std::shared_ptr<ResponseCondition> Query::CheckPresetMultipleResisterRequest(DeviceOperationInterface& device,
                                                                             const unsigned char* data,
                                                                             size_t length) const
{
    try {
        const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
        const std::string protocol = definition != nullptr ? definition->GetRS485Mode() : std::string();
        return CheckEcho(BuildCheckRequest(device), protocol, kWriteMultipleRegisters, data, length);
    } catch (const Poco::Exception& e) {
        LoggerLog::Fatal(kTag, "CheckPresetMultipleResisterRequest  [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Fatal(kTag, "CheckPresetMultipleResisterRequest  [" + std::string(e.what()) + "]");
    }
    return ResponseCondition::MakeFailedEcho(ExchangeFailure::kNotTheEcho);
}

} // namespace tarn

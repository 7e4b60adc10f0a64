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
// Modbus TCP: transaction id, protocol id and length come before the unit id;
// a write-multiple reply carries a length of its own there.
constexpr size_t kTcpUnitIdOffset = 6;
// Unit id and function code, at least, must be echoed.
constexpr size_t kTcpMinimumEcho = 2;
// The last two reply bytes (the check code under Modbus RTU) are not compared.
constexpr size_t kEchoTrailer = 2;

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

bool EchoMatches(const std::string& protocol, const ByteDataHolder& request, const unsigned char* data,
                 size_t length)
{
    if (request.data == nullptr || request.size < 2 || data == nullptr) {
        return false;
    }
    const unsigned char* frame = request.data + 2;
    const size_t frameLength = FrameLength(request);
    size_t start = 0;
    size_t count = 0;
    if (protocol == kProtocolModbusTcp) {
        if (length < kTcpUnitIdOffset + kTcpMinimumEcho) {
            return false;
        }
        start = kTcpUnitIdOffset;
        count = length - kTcpUnitIdOffset;
    } else {
        if (length <= kEchoTrailer) {
            return false;
        }
        count = length - kEchoTrailer;
    }
    if (start + count > frameLength) {
        return false;
    }
    ByteDataHolder reply(count);
    if (reply.data == nullptr) {
        return false;
    }
    std::memcpy(reply.data, data + start, count);
    return reply.Equals(frame + start, count);
}

std::shared_ptr<ResponseCondition> CheckEcho(const std::shared_ptr<ByteDataHolder>& request,
                                             const std::string& protocol, const unsigned char* data, size_t length)
{
    const bool equal = request && EchoMatches(protocol, *request, data, length);
    return std::make_shared<ResponseCondition>(equal, 0);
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
        return CheckEcho(BuildRequest(device), protocol, data, length);
    } catch (const Poco::Exception& e) {
        LoggerLog::Fatal(kTag, "CheckEchoBackRequest  [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Fatal(kTag, "CheckEchoBackRequest  [" + std::string(e.what()) + "]");
    }
    return std::make_shared<ResponseCondition>(false, 0);
}

std::shared_ptr<ResponseCondition> Query::CheckPresetMultipleResisterRequest(DeviceOperationInterface& device,
                                                                             const unsigned char* data,
                                                                             size_t length) const
{
    try {
        const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
        const std::string protocol = definition != nullptr ? definition->GetRS485Mode() : std::string();
        return CheckEcho(BuildCheckRequest(device), protocol, data, length);
    } catch (const Poco::Exception& e) {
        LoggerLog::Fatal(kTag, "CheckPresetMultipleResisterRequest  [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Fatal(kTag, "CheckPresetMultipleResisterRequest  [" + std::string(e.what()) + "]");
    }
    return std::make_shared<ResponseCondition>(false, 0);
}

} // namespace tarn

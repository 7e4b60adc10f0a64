#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/byte_data_holder.h"
#include "common/xml_node.h"
#include "device/query_interface.h"
#include "device/response.h"

namespace tarn {

class DeviceOperationInterface;
class ResponseCondition;

// The request half of one operation ("lggrdev:Query" inside
// "lggrdev:OperationInfo"): function, register address and count, data to
// write, and the response that judges the reply. Write replies of Modbus
// (functions 5, 6, 16) are checked as echoes of the request instead.
// Read-only after loading.
class Query : public QueryInterface
{
public:
    ~Query() override = default;

    // Built from the "lggrdev:OperationInfo" element: each "lggrdev:Query"
    // child sets the texts and the numbers it gives, each "lggrdev:Response"
    // replaces the response. Empty without a "lggrdev:Query" child.
    static std::unique_ptr<Query> Create(const XmlNode& element);

    std::string GetQueryId() const override { return queryId_; }
    std::string GetFunction() const override { return function_; }
    int GetAddress() const override { return address_; }
    int GetAddressOffset() const override { return addressOffset_; }
    int GetNumber() const override { return number_; }
    std::string GetWriteData() const override { return writeData_; }
    // -1 without a response.
    int GetResponseId() const;
    // Bytes of the data part of a register reply.
    int64_t GetExpectedDataLength() const { return static_cast<int64_t>(number_) * 2; }
    // Null when the operation has no "lggrdev:Response".
    const Response* GetResponse() const { return response_.get(); }

    // The request block of the query's layout; empty when the definition has
    // no layout under the query id.
    std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device) const;
    std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device) const;
    std::shared_ptr<ByteDataHolder> BuildCheckRequest(DeviceOperationInterface& device) const;

    // The check of one reply; empty when it cannot be judged.
    std::shared_ptr<ResponseCondition> AnalyzeResponse(DeviceOperationInterface& device, const unsigned char* data,
                                                       size_t length) const;
    // The result for a reply that did not come; empty without a TIMEOUT
    // condition.
    std::shared_ptr<ResponseCondition> AnalyzeTimeout(DeviceOperationInterface& device) const;

    // Echo checks of write replies: normal when the reply repeats the request
    // frame (Modbus TCP: from the unit id on; others: all but the reply's last
    // two bytes). Never reads past the request or the reply.
    std::shared_ptr<ResponseCondition> CheckEchoBackRequest(DeviceOperationInterface& device,
                                                            const unsigned char* data, size_t length) const;
    std::shared_ptr<ResponseCondition> CheckPresetMultipleResisterRequest(DeviceOperationInterface& device,
                                                                          const unsigned char* data,
                                                                          size_t length) const;

private:
    Query() = default;

    std::string queryId_;
    std::string function_;
    int address_ = 0;
    int addressOffset_ = 0;
    int number_ = 0;
    std::string writeData_;
    std::unique_ptr<Response> response_;
};

} // namespace tarn

#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/byte_data_holder.h"
#include "common/xml_node.h"
#include "device/query.h"

namespace tarn {

class DeviceOperationInterface;
class ResponseCondition;

// One operation of a definition ("lggrdev:OperationInfo"): its id, its mode
// ("Stop", "Restart", "serial", ...) and its query, to which everything is
// forwarded. Read-only after loading.
class OperationInfo
{
public:
    virtual ~OperationInfo() = default;

    // Empty unless the element is "lggrdev:OperationInfo" with "Mode" and a
    // decimal "OperationId" (a bad id is logged) and a query.
    static std::unique_ptr<OperationInfo> Create(const XmlNode& element);

    int GetOperationId() const { return operationId_; }
    const std::string& GetMode() const { return mode_; }
    const Query& GetQuery() const { return *query_; }

    std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device) const;
    std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device) const;
    // The reply's check, stamped with this operation's id; empty when the
    // reply cannot be judged.
    std::shared_ptr<ResponseCondition> AnalyzeResponse(DeviceOperationInterface& device, const unsigned char* data,
                                                       size_t length) const;
    // The same for a reply that did not come.
    std::shared_ptr<ResponseCondition> AnalyzeTimeout(DeviceOperationInterface& device) const;

private:
    OperationInfo() = default;

    int operationId_ = 0;
    std::string mode_;
    std::unique_ptr<Query> query_;
};

} // namespace tarn

#pragma once

#include <memory>
#include <string>

#include "common/byte_data_holder.h"
#include "common/xml_node.h"
#include "device/variable/variableinformation.h"

namespace tarn {

class DeviceOperationInterface;
class QueryInterface;

// The request frame layout of a query ("lggrdev:QueryInfo"): its fields in
// frame order. The frame itself comes from the protocol the device's
// definition names. Read-only after loading.
class QueryInfo
{
public:
    virtual ~QueryInfo() = default;

    // Empty unless the element is "lggrdev:QueryInfo" with "Name" and a
    // decimal "QueryId" (a bad id is logged); each child the variable factory
    // accepts is a field.
    static std::unique_ptr<QueryInfo> Create(const XmlNode& element);

    const std::string& GetName() const { return name_; }
    int GetQueryId() const { return queryId_; }
    const VariableList& GetVariables() const { return variables_; }

    // The request block (2-byte length, then the frame); empty when the
    // device has no definition or its protocol is unknown.
    std::shared_ptr<ByteDataHolder> BuildRequest(DeviceOperationInterface& device, const QueryInterface& query) const;
    // The same frame with its first byte 0, for the self-consumption stop.
    std::shared_ptr<ByteDataHolder> BuildRequestSC(DeviceOperationInterface& device,
                                                   const QueryInterface& query) const;
    // The frame a write reply is compared with.
    std::shared_ptr<ByteDataHolder> BuildCheckRequest(DeviceOperationInterface& device,
                                                      const QueryInterface& query) const;

private:
    QueryInfo() = default;

    std::string name_;
    int queryId_ = 0;
    VariableList variables_;
};

} // namespace tarn

#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/xml_node.h"
#include "device/protocol/frame_parse_result.h"
#include "device/variable/variableinformation.h"

namespace tarn {

class DeviceOperationInterface;

// The reply frame layout of a response ("lggrdev:ResponseInfo"): its fields
// in frame order. Walking a reply rewrites the Address of its "ByteCount" and
// "SlaveAddress" fields, so one device's replies are walked by one thread.
class ResponseInfo
{
public:
    virtual ~ResponseInfo() = default;

    // Empty unless the element is "lggrdev:ResponseInfo" with "Name" and a
    // decimal "ResponseId" (a bad id is logged); each child the variable
    // factory accepts is a field.
    static std::unique_ptr<ResponseInfo> Create(const XmlNode& element);

    const std::string& GetName() const { return name_; }
    int GetResponseId() const { return responseId_; }
    const VariableList& GetVariables() const { return variables_; }

    // Walks the reply by the device definition's protocol; empty when the
    // device has no definition or its protocol is unknown.
    std::shared_ptr<FrameParseResult> ParseResponse(const DeviceOperationInterface& device, const unsigned char* data,
                                                    size_t length, int baseAddress) const;

private:
    ResponseInfo() = default;

    std::string name_;
    int responseId_ = 0;
    VariableList variables_;
};

} // namespace tarn

#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/xml_node.h"
#include "device/condition.h"

namespace tarn {

class DeviceOperationInterface;
class QueryInterface;
class ResponseCondition;

// How the reply of one query is judged ("lggrdev:Response"): the reply
// layout to parse it with (by ResponseId) and the conditions, in document
// order. Read-only after loading.
class Response
{
public:
    virtual ~Response() = default;

    // Empty unless the element is "lggrdev:Response", or when its
    // "lggrdev:ResponseId" is no decimal number (logged).
    static std::unique_ptr<Response> Create(const XmlNode& element);

    // -1 when the element has no "lggrdev:ResponseId".
    int GetResponseId() const { return responseId_; }
    const std::vector<std::shared_ptr<Condition>>& GetConditions() const { return conditions_; }

    // Parses the reply, checks its data length (not for ASCII) and takes the
    // first condition that matches; normal with noConditionMatched when none
    // does. Empty when the reply layout is missing or the length is wrong.
    std::shared_ptr<ResponseCondition> CheckResponse(DeviceOperationInterface& device, const unsigned char* data,
                                                     size_t length, int baseAddress,
                                                     const QueryInterface& query) const;
    // The first TIMEOUT condition's result, or empty.
    std::shared_ptr<ResponseCondition> AnalyzeTimeout(DeviceOperationInterface& device) const;

private:
    Response() = default;

    int responseId_ = -1;
    std::vector<std::shared_ptr<Condition>> conditions_;
};

} // namespace tarn

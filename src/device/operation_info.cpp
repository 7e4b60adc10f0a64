/*
 * Loads one operation of a definition and passes request building and reply checking on to its
 * query. Create returns either a complete object or nothing, which is why the other methods use
 * the query without a null check. Both analysis paths stamp the operation id on the query's
 * result.
 */
#include "device/operation_info.h"

#include "common/constants.h"
#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "device/response_condition.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "OperationInfo";

} // namespace

std::unique_ptr<OperationInfo> OperationInfo::Create(const XmlNode& element)
{
    // Presence is tested on the attribute map because an attribute that is present but empty reads
    // the same as a missing one; an empty mode is accepted.
    if (element.name != kDevTagOperationInfo || element.attributes.count(kDevAttrMode) == 0 ||
        element.attributes.count(kDevAttrOperationId) == 0) {
        return nullptr;
    }
    std::unique_ptr<OperationInfo> info(new OperationInfo());
    const std::string idText = element.GetAttribute(kDevAttrOperationId);
    if (!DefinitionId::Parse(idText, &info->operationId_)) {
        LoggerLog::Warn(kTag, "OperationId is not a number. [" + idText + "]");
        return nullptr;
    }
    info->mode_ = element.GetAttribute(kDevAttrMode);
    // The query is built from this same element, not from a child.
    info->query_ = Query::Create(element);
    if (!info->query_) {
        return nullptr;
    }
    return info;
}

std::shared_ptr<ByteDataHolder> OperationInfo::BuildRequest(DeviceOperationInterface& device) const
{
    return query_->BuildRequest(device);
}

std::shared_ptr<ByteDataHolder> OperationInfo::BuildRequestSC(DeviceOperationInterface& device) const
{
    return query_->BuildRequestSC(device);
}

std::shared_ptr<ResponseCondition> OperationInfo::AnalyzeResponse(DeviceOperationInterface& device,
                                                                   const unsigned char* data, size_t length) const
{
    auto result = query_->AnalyzeResponse(device, data, length);
    if (result) {
        result->SetOperationId(operationId_);
    }
    return result;
}

std::shared_ptr<ResponseCondition> OperationInfo::AnalyzeTimeout(DeviceOperationInterface& device) const
{
    auto result = query_->AnalyzeTimeout(device);
    if (result) {
        result->SetOperationId(operationId_);
    }
    return result;
}

} // namespace tarn

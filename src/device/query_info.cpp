/*
 * Loads a request layout from XML and turns it into frames for a given device and query. Create
 * fills the field list once; the build methods then read it together with the protocol and check
 * names of the device's definition, and leave the encoding to DeviceProtocolUtility. A null from
 * there is returned as it is.
 */
#include "device/query_info.h"

#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_utility.h"
#include "device/variable/variable_info_creator.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "QueryInfo";

} // namespace

std::unique_ptr<QueryInfo> QueryInfo::Create(const XmlNode& element)
{
    // Only the presence of the attributes is tested here; the id's text is judged by the parse
    // below.
    if (element.name != kDevTagQueryInfo || element.attributes.count(kDevAttrName) == 0 ||
        element.attributes.count(kDevAttrQueryId) == 0) {
        return nullptr;
    }
    std::unique_ptr<QueryInfo> info(new QueryInfo());
    info->name_ = element.GetAttribute(kDevAttrName);
    const std::string idText = element.GetAttribute(kDevAttrQueryId);
    if (!DefinitionId::Parse(idText, &info->queryId_)) {
        LoggerLog::Warn(kTag, "QueryId is not a number. [" + idText + "]");
        // One bad id drops the whole layout, including the name already read.
        return nullptr;
    }
    for (const auto& child : element.children) {
        // A child that gives no variable is skipped without a log line. The order of the pushes is
        // the order of the fields in the frame, so it must follow the XML.
        if (auto variable = VariableInfoCreator::Create(*child)) {
            info->variables_.push_back(std::move(variable));
        }
    }
    return info;
}

std::shared_ptr<ByteDataHolder> QueryInfo::BuildRequest(DeviceOperationInterface& device,
                                                        const QueryInterface& query) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    if (definition == nullptr) {
        return nullptr;
    }
    return DeviceProtocolUtility::BuildRequest(device, definition->GetRS485Mode(), definition->GetErrorCheck(), query,
                                               variables_);
}

std::shared_ptr<ByteDataHolder> QueryInfo::BuildRequestSC(DeviceOperationInterface& device,
                                                          const QueryInterface& query) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    if (definition == nullptr) {
        return nullptr;
    }
    return DeviceProtocolUtility::BuildRequestSC(device, definition->GetRS485Mode(), definition->GetErrorCheck(),
                                                 query, variables_);
}

std::shared_ptr<ByteDataHolder> QueryInfo::BuildCheckRequest(DeviceOperationInterface& device,
                                                             const QueryInterface& query) const
{
    // The frame is built anew, not remembered from sending, so the echo comparison in Query relies
    // on the same device and query giving the same bytes again.
    return BuildRequest(device, query);
}

} // namespace tarn

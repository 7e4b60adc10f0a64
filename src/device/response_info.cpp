/*
 * Turns a reply layout element into an ordered list of fields and walks replies with it. Create
 * fills the list once; ParseResponse adds the protocol mode and error check of the device's
 * definition and leaves the walk itself to DeviceProtocolUtility.
 */
#include "device/response_info.h"

#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_utility.h"
#include "device/variable/variable_info_creator.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "ResponseInfo";

} // namespace

std::unique_ptr<ResponseInfo> ResponseInfo::Create(const XmlNode& element)
{
    // Only the presence of the two attributes is tested, so an empty "Name" still passes.
    if (element.name != kDevTagResponseInfo || element.attributes.count(kDevAttrName) == 0 ||
        element.attributes.count(kDevAttrResponseId) == 0) {
        return nullptr;
    }
    std::unique_ptr<ResponseInfo> info(new ResponseInfo());
    info->name_ = element.GetAttribute(kDevAttrName);
    const std::string idText = element.GetAttribute(kDevAttrResponseId);
    // The id is written straight into the new object, which is discarded on failure, so no
    // half-read layout gets out.
    if (!DefinitionId::Parse(idText, &info->responseId_)) {
        LoggerLog::Warn(kTag, "ResponseId is not a number. [" + idText + "]");
        return nullptr;
    }
    for (const auto& child : element.children) {
        // A refused child is skipped without failing the layout, and the fields after it move up
        // one place.
        if (auto variable = VariableInfoCreator::Create(*child)) {
            info->variables_.push_back(std::move(variable));
        }
    }
    return info;
}

std::shared_ptr<FrameParseResult> ResponseInfo::ParseResponse(const DeviceOperationInterface& device,
                                                              const unsigned char* data, size_t length,
                                                              int baseAddress) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    if (definition == nullptr) {
        return nullptr;
    }
    return DeviceProtocolUtility::ParseResponse(device, definition->GetRS485Mode(), definition->GetErrorCheck(), data,
                                                length, variables_, baseAddress);
}

} // namespace tarn

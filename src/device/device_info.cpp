/*
 * Reads a device-information element into a DeviceInfo in one pass over its direct children.
 * Children with unknown names are skipped, and a text whose element is absent stays empty. Nested
 * default parameters go through CreateDefaultParams, which finds the field for a tag in a small
 * table.
 */
#include "device/device_info.h"

#include <utility>

#include "common/constants.h"

namespace tarn {

std::unique_ptr<DeviceInfo> DeviceInfo::Create(const XmlNode& element)
{
    if (element.name != kDevTagDeviceInfo) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<DeviceInfo> info(new DeviceInfo());
    for (const auto& child : element.children) {
        const std::string& name = child->name;
        if (name == kDevTagType) {
            info->type_ = child->value;
            info->subType_ = child->GetAttribute(kDevAttrSubType);
        } else if (name == kDevTagManufacturer) {
            info->manufacturer_ = child->value;
        } else if (name == kDevTagModel) {
            info->models_.push_back(
                std::make_shared<DeviceModel>(DeviceModel{child->value, child->GetAttribute(kDevAttrInfoVersion)}));
        } else if (name == kDevTagRS485Mode) {
            info->rs485Mode_ = child->value;
        } else if (name == kDevTagExpressionNo) {
            info->expressionNo_ = child->value;
        } else if (name == kDevTagDefaultParams) {
            // Each such element starts from fresh parameters, so nothing is merged: a baud rate
            // given only in the first of two elements ends up empty.
            info->defaultParams_ = CreateDefaultParams(*child);
        }
    }
    return info;
}

std::unique_ptr<DefaultParams> DeviceInfo::CreateDefaultParams(const XmlNode& element)
{
    auto params = std::make_unique<DefaultParams>();
    // Pairs a tag with the member that takes its text; a further plain text parameter needs only a
    // row here.
    const std::pair<const std::string*, std::string DefaultParams::*> fields[] = {
        {&kDevTagBaudRate, &DefaultParams::baudRate},
        {&kDevTagDataBits, &DefaultParams::dataBits},
        {&kDevTagStopBits, &DefaultParams::stopBits},
        {&kDevTagParity, &DefaultParams::parity},
        {&kDevTagDelimiterType, &DefaultParams::delimiterType},
        {&kDevTagByteAfterDelimiter, &DefaultParams::byteAfterDelimiter},
        {&kDevTagComTimeOutErrCode, &DefaultParams::comTimeOutErrCode},
        {&kDevTagEmergencyStopMode, &DefaultParams::emergencyStopMode},
    };
    for (const auto& child : element.children) {
        // Handled ahead of the table because this element fills two fields, one from its text and
        // one from an attribute.
        if (child->name == kDevTagComInterval) {
            params->comInterval = child->value;
            params->grain = child->GetAttribute(kDevAttrGrain);
            continue;
        }
        for (const auto& field : fields) {
            if (child->name == *field.first) {
                (*params).*(field.second) = child->value;
                break;
            }
        }
    }
    return params;
}

} // namespace tarn

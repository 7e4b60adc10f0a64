#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"
#include "device/default_params.h"
#include "device/device_model.h"

namespace tarn {

// The identity and line parameters of a device model ("lggrdev:DeviceInfo").
// A repeated element replaces what an earlier one set; every "lggrdev:Model"
// adds a model. Read-only after loading.
class DeviceInfo
{
public:
    virtual ~DeviceInfo() = default;

    // Empty unless the element is "lggrdev:DeviceInfo".
    static std::unique_ptr<DeviceInfo> Create(const XmlNode& element);

    const std::string& GetType() const { return type_; }
    const std::string& GetSubType() const { return subType_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetRS485Mode() const { return rs485Mode_; }
    const std::string& GetExpressionNo() const { return expressionNo_; }
    const std::vector<std::shared_ptr<DeviceModel>>& GetModels() const { return models_; }
    // The last "lggrdev:DefaultParams", or null.
    const DefaultParams* GetDefaultParams() const { return defaultParams_.get(); }

private:
    DeviceInfo() = default;

    static std::unique_ptr<DefaultParams> CreateDefaultParams(const XmlNode& element);

    std::string type_;
    std::string subType_;
    std::string manufacturer_;
    std::string rs485Mode_;
    std::string expressionNo_;
    std::vector<std::shared_ptr<DeviceModel>> models_;
    std::unique_ptr<DefaultParams> defaultParams_;
};

} // namespace tarn

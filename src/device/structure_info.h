#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"
#include "device/variable/variableinformation.h"

namespace tarn {

class DeviceOperationInterface;

// One value computed from several registers ("lggrdev:StructureInfo"): the
// sum ("Add") or quotient ("Divide") of its items, or an "Array" of equal
// items at consecutive addresses, each element reported under its own
// branch number.
class StructureInfo
{
public:
    virtual ~StructureInfo() = default;

    // Empty when the node is not "lggrdev:StructureInfo" or lacks "Name" or
    // "StructId". A "StructId", "ScaleFactor" or item "Number" that is no
    // decimal integer is logged and read as 0, 1 and 0.
    static std::unique_ptr<StructureInfo> Load(const XmlNode& node);

    const std::string& GetName() const { return name_; }
    int GetStructId() const { return structId_; }
    const VariableList& GetItems() const { return items_; }
    const VariableAttributes& GetAttributes() const { return attributes_; }
    std::string GetStructureType() const;
    std::string GetMeasurementId() const;
    std::string GetUnit() const;
    std::string GetScaleFactor() const;

    // Computes and reports the structure's value. Array items have their
    // address and branch number moved during the call, so one structure is
    // decoded by one thread at a time.
    void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                            int baseAddress);

private:
    StructureInfo() = default;

    std::string Attribute(const std::string& name) const;
    // An item's value in the structure's terms: unit converted and scaled down.
    static double ItemValue(const Variableinformation& item, const unsigned char* data, size_t length,
                            int baseAddress);
    void ReportAdd(DeviceOperationInterface& device, const unsigned char* data, size_t length, int baseAddress) const;
    void ReportDivide(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                      int baseAddress) const;
    void ReportArray(DeviceOperationInterface& device, const unsigned char* data, size_t length, int baseAddress);
    void ReportArrayItem(Variableinformation& item, int count, DeviceOperationInterface& device,
                         const unsigned char* data, size_t length, int baseAddress) const;
    void Report(DeviceOperationInterface& device, double sum) const;

    std::string name_;
    int structId_ = 0;
    int scale_ = 1;
    VariableList items_;
    std::vector<int> counts_;  // per item: "Number" as an element count
    VariableAttributes attributes_;
};

} // namespace tarn

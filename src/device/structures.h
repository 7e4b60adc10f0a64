#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/xml_node.h"
#include "device/structure_info.h"
#include "device/variables.h"

namespace tarn {

class DeviceOperationInterface;

// A definition's computed values ("lggrdev:Structures"), in document order.
class Structures
{
public:
    virtual ~Structures() = default;

    // Empty when the node is not "lggrdev:Structures"; children that
    // StructureInfo::Load refuses are left out.
    static std::unique_ptr<Structures> Load(const XmlNode& node);

    const std::vector<std::unique_ptr<StructureInfo>>& GetStructureInfos() const { return infos_; }

    // Each structure in order computes and reports its value.
    void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                            int baseAddress);
    // One item per structure: branch "00", its item code and unit.
    void CreateMeasurementValues(const MeasurementItemSink& sink) const;

private:
    Structures() = default;

    std::vector<std::unique_ptr<StructureInfo>> infos_;
};

} // namespace tarn

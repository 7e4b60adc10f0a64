/*
 * Holds the computed structures of a definition, hands each reply to them in document order, and
 * can list their codes and units without a reply.
 */
#include "device/structures.h"

#include "common/constants.h"
#include "device/definition_file_vocabulary.h"

namespace tarn {

std::unique_ptr<Structures> Structures::Load(const XmlNode& node)
{
    if (node.name != kDevTagStructures) {
        return nullptr;
    }
    // An element whose children are all refused still gives an object, with an empty list, rather
    // than null.
    std::unique_ptr<Structures> structures(new Structures());
    for (const auto& child : node.children) {
        auto info = StructureInfo::Load(*child);
        if (info) {
            structures->infos_.push_back(std::move(info));
        }
    }
    return structures;
}

void Structures::SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                    int baseAddress)
{
    for (const auto& info : infos_) {
        info->SetMeasurementData(device, data, length, baseAddress);
    }
}

void Structures::CreateMeasurementValues(const MeasurementItemSink& sink) const
{
    if (!sink) {
        return;
    }
    for (const auto& info : infos_) {
        // A structure without a code or unit is listed too, with empty texts.
        sink(kDevSingleBranch, info->GetMeasurementId(), info->GetUnit());
    }
}

} // namespace tarn

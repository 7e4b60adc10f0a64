#pragma once

#include <string>

namespace tarn {

// Structures of a device definition: values computed from several registers.
inline const std::string kDevTagStructureInfo = "lggrdev:StructureInfo";
inline const std::string kStructAttrStructId = "StructId";
inline const std::string kStructTypeAdd = "Add";
inline const std::string kStructTypeArray = "Array";
inline const std::string kStructTypeDivide = "Divide";

// Item codes that are also reported under a second code.
inline const std::string kItemPv1AccumulatedEnergy = "113202";
inline const std::string kItemAccumulatedEnergy = "114202";
inline const std::string kItemPv1OutputPower = "603202";
inline const std::string kItemOutputPowerPair = "604202";

} // namespace tarn

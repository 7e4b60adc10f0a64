#pragma once

#include <memory>
#include <string>

namespace tarn {

// One row of the measurement log. The real value is value / 10^fs.
struct MeasurementLogDataInfo
{
    std::string commonId; // physicalId + branchNo + valueId
    std::string time;     // period boundary, "%Y-%m-%d %H:%M:%S" UTC
    std::string physicalId;
    std::string branchNo;
    std::string valueId;
    double value = 0.0;
    int scale = 0; // summary period code
    int fs = 0;
    int deviceId = 0;
    int sent = 0;
};

using MeasurementLogDataInfoPtr = std::shared_ptr<MeasurementLogDataInfo>;

} // namespace tarn

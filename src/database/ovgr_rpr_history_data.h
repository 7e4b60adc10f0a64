#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

// One row of the relay-trip history: one OVGR, RPR or UPR trip. Dates are
// epoch seconds, 64-bit so that they do not wrap in 2038 on the 32-bit box.
struct OvgrRprHistoryData
{
    std::int64_t error_date = 0;   // when the trip was detected
    int error_type = 0;            // 1 OVGR, 2 RPR, 3 UPR
    std::int64_t recover_date = 0; // when the trip ended; 0 while it lasts
    bool sent = false;             // the row's content delivered to the cloud
};

using OvgrRprHistoryDataPtr = std::shared_ptr<OvgrRprHistoryData>;
using OvgrRprHistoryDataList = std::vector<OvgrRprHistoryDataPtr>;

} // namespace tarn

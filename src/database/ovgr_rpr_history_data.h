#pragma once

#include <memory>
#include <vector>

namespace tarn {

// One row of the relay-trip history: one OVGR, RPR or UPR trip.
struct OvgrRprHistoryData
{
    int error_date = 0;   // seconds since 1970-01-01 00:00:00 UTC, when the trip was detected
    int error_type = 0;   // 1 OVGR, 2 RPR, 3 UPR
    int recover_date = 0; // when the trip ended; 0 while it lasts
    bool sent = false;    // the row's content delivered to the cloud
};

using OvgrRprHistoryDataPtr = std::shared_ptr<OvgrRprHistoryData>;
using OvgrRprHistoryDataList = std::vector<OvgrRprHistoryDataPtr>;

} // namespace tarn

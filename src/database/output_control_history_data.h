#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

// One row of the output-control history: a change of the permitted PCS
// output rate. The date is epoch seconds, 64-bit so that it does not wrap in
// 2038 on the 32-bit box.
struct OutputControlHistoryData
{
    std::int64_t date = 0; // seconds since 1970-01-01 00:00:00 UTC
    int rate = 0;          // percent
    bool sent = false;     // delivered to the cloud
};

using OutputControlHistoryDataPtr = std::shared_ptr<OutputControlHistoryData>;
using OutputControlHistoryDataList = std::vector<OutputControlHistoryDataPtr>;

} // namespace tarn

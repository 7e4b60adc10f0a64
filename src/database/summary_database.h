#pragma once

#include "common/time_stamp.h"

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The measurement log: one SQLite file per UTC day in the Summary folder,
// "measurement_log_YYYYMMDD.db".
class SummaryDatabase
{
public:
    static const std::string kTag;        // "SummaryDatabase"
    static const std::string kFilePrefix; // "measurement_log"
    // Day files this many days before today, or older, are deleted at start.
    static constexpr int kRetentionDays = 90;

    static SummaryDatabase* GetInstance();
    virtual ~SummaryDatabase();

    SummaryDatabase(const SummaryDatabase&) = delete;
    SummaryDatabase& operator=(const SummaryDatabase&) = delete;

    // Appends one row to the write cache.
    bool AddCacheLogData(const TimeStamp& time, const std::string& physicalId, const std::string& branchNo,
                         const std::string& valueId, int scale, int fs, int deviceId, double value);
    // Writes the cache when the UTC day changed since the last write.
    void StartSummary(const TimeStamp& summaryTime);
    // Writes the cache when final is set or the write interval has passed.
    void EndSummary(const TimeStamp& summaryTime, bool final);

    // Deletes the day files dated 90 or more days before today.
    void DeleteOldDatabase();

private:
    friend class SingletonHolder<SummaryDatabase>;
    SummaryDatabase();
};

} // namespace tarn

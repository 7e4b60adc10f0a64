#pragma once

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

    // Deletes the day files dated 90 or more days before today.
    void DeleteOldDatabase();

private:
    friend class SingletonHolder<SummaryDatabase>;
    SummaryDatabase();
};

} // namespace tarn

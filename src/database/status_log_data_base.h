#pragma once

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The status log: one SQLite file per UTC day in the StatusLog folder,
// "status_log_YYYYMMDD.db".
class StatusLogDataBase
{
public:
    static const std::string kTag;        // "StatusLogDataInfo"
    static const std::string kFilePrefix; // "status_log"
    // Day files this many days before today, or older, are deleted at start.
    static constexpr int kRetentionDays = 90;

    static StatusLogDataBase* GetInstance();
    virtual ~StatusLogDataBase();

    StatusLogDataBase(const StatusLogDataBase&) = delete;
    StatusLogDataBase& operator=(const StatusLogDataBase&) = delete;

    // Deletes the day files dated 90 or more days before today.
    void DeleteOldDatabase();

private:
    friend class SingletonHolder<StatusLogDataBase>;
    StatusLogDataBase();
};

} // namespace tarn

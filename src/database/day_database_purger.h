#pragma once

#include "common/time_stamp.h"

#include <string>

namespace tarn {

// Removes the old day files of a store that keeps one SQLite file per UTC
// day, named "<prefix>_YYYYMMDD.db", with their side files ("-journal",
// "-wal", "-shm") and the copies moved aside as damaged
// ("<prefix>_YYYYMMDD.db.damaged-<time>").
class DayDatabasePurger
{
public:
    virtual ~DayDatabasePurger() = default;

    // Deletes every day file of the folder whose day starts at or before
    // limit, with a Debug line (under tag) per file. Names that are not a day
    // file of the prefix, or whose digits are no valid date, stay. Returns
    // the number of files deleted (each side file and moved-aside copy
    // counts as one).
    static int DeleteUpTo(const std::string& directory, const std::string& prefix, const TimeStamp& limit,
                          const std::string& tag);

    // The UTC midnight `days` days before today's.
    static TimeStampPtr LimitDaysBeforeToday(int days);
};

} // namespace tarn

#pragma once

#include "common/time_stamp.h"

#include <cstdint>
#include <string>

namespace tarn {

// Removes the old day files of a store that keeps one SQLite file per UTC
// day, named "<prefix>_YYYYMMDD.db", with their side files ("-journal",
// "-wal", "-shm") and the files set aside from them: copies moved aside as
// damaged ("<prefix>_YYYYMMDD.db.damaged-<time>"), rows copied from a file
// replaced under the open connection (".replaced-<time>") and journals not
// of the file ("-journal.foreign-<time>").
//
// Files set aside match no day file a store opens, so a fault that repeats
// would fill the card with them: BoundAsideFiles keeps what they take in a
// folder under a bound.
//
// The age of a day comes from the clock, which may be wrong: set ahead, it
// would make the whole history old, and a file written at that clock (the
// first row of a run) would be the newest. So a purge may keep days whatever
// their age (Keep): the newest days that have a day file, counted whatever
// their dates, and those whose day file, or a copy of its rows set aside,
// still holds unsent rows.
class DayDatabasePurger
{
public:
    // What the files set aside in one folder may take in all.
    static constexpr std::uint64_t kMaxAsideBytes = 64ULL * 1024 * 1024;

    // The days a purge keeps whatever the clock says.
    struct Keep
    {
        // The newest this many days that have a day file stay, however far
        // apart their dates lie; 0 keeps none for being recent.
        int newestDaysWithFiles = 0;
        // A day whose files hold a row of this table with sentColumn 0 stays;
        // empty: rows are not looked at.
        std::string table;
        std::string sentColumn;
    };

    virtual ~DayDatabasePurger() = default;

    // Deletes every file of each day of the folder that starts at or before
    // limit and that keep does not keep, with a Debug line (under tag) per
    // file; one Warn line says which days before the limit it kept, one Info
    // line how many days with a day file stay in all, and from which to
    // which, and how many went. Names
    // that are not a day file of the prefix, or whose digits are no valid
    // date, stay. Then the files set aside are held to kMaxAsideBytes.
    // Returns the number of files deleted (each side file and file set aside
    // counts as one).
    static int DeleteUpTo(const std::string& directory, const std::string& prefix, const TimeStamp& limit,
                          const std::string& tag, const Keep& keep);
    // The same keeping no day whatever its age.
    static int DeleteUpTo(const std::string& directory, const std::string& prefix, const TimeStamp& limit,
                          const std::string& tag);

    // Removes files set aside in the folder (".damaged-", ".replaced-",
    // ".foreign-" in the name), the oldest set aside first, until those left
    // take at most maxBytes; one Warn line (under tag) when it removed any.
    // A copy of measurement rows that still holds unsent rows stays: the
    // summary upload sends them. Returns the number removed.
    static int BoundAsideFiles(const std::string& directory, std::uint64_t maxBytes, const std::string& tag);

    // True when the name is one of a file set aside.
    static bool IsAsideName(const std::string& name);

    // The UTC midnight `days` days before today's.
    static TimeStampPtr LimitDaysBeforeToday(int days);
};

} // namespace tarn

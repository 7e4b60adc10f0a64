#include "database/day_database_purger.h"

#include "common/constants.h"
#include "common/file_util.h"
#include "log/logger_log.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/Session.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>
#include <Poco/URI.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace tarn {
namespace {

const char* const kAsideInfixes[] = {".damaged-", ".replaced-", ".foreign-"};

// The time a file was set aside, from the last infix of its name; empty
// when the name tells none.
std::string AsideTime(const std::string& name)
{
    std::string::size_type at = std::string::npos;
    std::size_t infixSize = 0;
    for (const char* infix : kAsideInfixes) {
        const std::string::size_type found = name.rfind(infix);
        if (found != std::string::npos && (at == std::string::npos || found > at)) {
            at = found;
            infixSize = std::char_traits<char>::length(infix);
        }
    }
    return at == std::string::npos ? std::string() : name.substr(at + infixSize, 14);
}

// True when the SQLite file holds a row of the table whose sentColumn is 0.
// Read as the file stands, on a read-only connection of its own that takes
// no lock and looks at no journal (no store has these files open at the
// purge): a journal found beside the file is never rolled into it. A file
// that is no database holds no rows; one that cannot be read for another
// reason may hold some.
bool HoldsUnsentRows(const std::string& path, const std::string& table, const std::string& sentColumn)
{
    std::string uri;
    Poco::URI::encode(path, "?#", uri);
    Poco::Data::SQLite::Connector::registerConnector();
    bool unsent = false;
    try {
        using namespace Poco::Data::Keywords;
        Poco::Data::Session session("SQLite", "file:" + uri + "?mode=ro&immutable=1", 5);
        int tables = 0;
        std::string name = table;
        session << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", use(name), into(tables),
            now;
        int found = 0;
        if (tables > 0)
            session << "SELECT EXISTS(SELECT 1 FROM \"" + table + "\" WHERE \"" + sentColumn + "\" = 0)",
                into(found), now;
        unsent = found != 0;
    } catch (const Poco::Data::SQLite::CorruptImageException&) {
        unsent = false;
    } catch (const std::exception&) {
        unsent = true;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
    return unsent;
}

// The rows of a replaced day file copied aside, not one of its side files.
bool IsRowsCopy(const std::string& name)
{
    return name.find(".replaced-") != std::string::npos && name.find("-journal") == std::string::npos &&
           name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos;
}

// A copy of measurement rows that the cloud has not all taken yet.
bool HoldsUnsentMeasurements(const std::string& path)
{
    return IsRowsCopy(path) && HoldsUnsentRows(path, kTableMeasurementLog, kColMeasurementSent);
}

// True when the day file, or a copy of its rows set aside, holds unsent rows.
bool HoldsUnsent(const std::string& directory, const std::string& dayFile, const std::vector<std::string>& names,
                 const DayDatabasePurger::Keep& keep)
{
    for (const std::string& name : names) {
        if ((name == dayFile || IsRowsCopy(name)) &&
            HoldsUnsentRows(directory + "/" + name, keep.table, keep.sentColumn))
            return true;
    }
    return false;
}

} // namespace

bool DayDatabasePurger::IsAsideName(const std::string& name)
{
    for (const char* infix : kAsideInfixes) {
        if (name.find(infix) != std::string::npos)
            return true;
    }
    return false;
}

int DayDatabasePurger::DeleteUpTo(const std::string& directory, const std::string& prefix, const TimeStamp& limit,
                                  const std::string& tag)
{
    return DeleteUpTo(directory, prefix, limit, tag, Keep());
}

int DayDatabasePurger::DeleteUpTo(const std::string& directory, const std::string& prefix, const TimeStamp& limit,
                                  const std::string& tag, const Keep& keep)
{
    std::vector<std::string> names;
    try {
        names = FileUtil::ListDirectory(directory);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag, "List database directory failed. [" + directory + "] [" + e.displayText() + "]");
        return 0;
    }

    // The files of each day, newest day first; a day's files go or stay
    // together, so a kept file never loses its journal.
    struct Day
    {
        bool hasDayFile = false;
        std::vector<std::string> names;
    };
    std::map<std::string, Day, std::greater<std::string>> days;
    try {
        // The whole name: a day file, or one set aside from it (a damaged
        // file moved aside, the rows of a replaced file copied aside, each
        // with or without a side file; a journal not of the file), each with
        // or without a side file (the rollback journal, or the logs of a
        // file written in WAL mode). A file set aside keeps the day of the
        // day file it came from.
        const std::string stamp = "-[0-9]{14}(-[0-9]+)?";
        Poco::RegularExpression dayFile("^" + prefix + "_([0-9]{8})\\.db((\\.damaged|\\.replaced)" + stamp +
                                        ")?(-shm|(-journal|-wal)(\\.foreign" + stamp + ")?)?$");
        for (const std::string& name : names) {
            std::vector<std::string> parts;
            if (dayFile.split(name, parts) < 2 || !TimeStamp::TryParseCompactString(parts[1] + "000000"))
                continue;
            Day& day = days[parts[1]];
            day.hasDayFile = day.hasDayFile || name == prefix + "_" + parts[1] + ".db";
            day.names.push_back(name);
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag, "Delete old database failed. [" + e.displayText() + "]");
        return BoundAsideFiles(directory, kMaxAsideBytes, tag);
    }

    // The newest days with a day file stay whatever the clock says: the
    // count, unlike a span of dates back from the newest, holds when a clock
    // set ahead has just written that newest file.
    const std::string clockLimit = limit.Format("%Y%m%d");
    std::string oldestKept;
    int withFiles = 0;
    for (const auto& entry : days) {
        if (!entry.second.hasDayFile)
            continue;
        if (withFiles++ >= keep.newestDaysWithFiles)
            break;
        oldestKept = entry.first;
    }
    int keptRecent = 0;
    int keptUnsent = 0;
    int deleted = 0;
    // What stays in all, whatever the reason: the line below says it.
    int keptDays = 0;
    int deletedDays = 0;
    std::string keptFrom;
    std::string keptTo;
    const auto kept = [&](const std::string& digits, const Day& day) {
        if (!day.hasDayFile)
            return;
        ++keptDays;
        keptTo = keptTo.empty() ? digits : keptTo;
        keptFrom = digits;
    };
    for (const auto& entry : days) {
        // A day starts at or before the limit, as its midnight does.
        if (entry.first > clockLimit) {
            kept(entry.first, entry.second);
            continue;
        }
        if (!oldestKept.empty() && entry.first >= oldestKept) {
            ++keptRecent;
            kept(entry.first, entry.second);
            continue;
        }
        if (!keep.table.empty() &&
            HoldsUnsent(directory, prefix + "_" + entry.first + ".db", entry.second.names, keep)) {
            ++keptUnsent;
            kept(entry.first, entry.second);
            continue;
        }
        if (entry.second.hasDayFile)
            ++deletedDays;
        for (const std::string& name : entry.second.names) {
            const std::string path = directory + "/" + name;
            LoggerLog::Debug(tag, "Delete database [" + path + "]");
            if (FileUtil::DeleteFile(path, false))
                ++deleted;
        }
    }
    if (keptRecent + keptUnsent > 0)
        LoggerLog::Warn(tag, "Old day files kept: [" + std::to_string(keptRecent) + "] days among the newest [" +
                                 std::to_string(keep.newestDaysWithFiles) + "] days with a day file, [" +
                                 std::to_string(keptUnsent) + "] days with unsent rows. [" + directory + "]");
    LoggerLog::Info(tag, "Day files kept: [" + std::to_string(keptDays) + "] days" +
                             (keptDays > 0 ? " from [" + keptFrom + "] to [" + keptTo + "]" : std::string()) +
                             ", [" + std::to_string(deletedDays) + "] days deleted. [" + directory + "]");
    return deleted + BoundAsideFiles(directory, kMaxAsideBytes, tag);
}

int DayDatabasePurger::BoundAsideFiles(const std::string& directory, std::uint64_t maxBytes, const std::string& tag)
{
    std::vector<std::string> names;
    try {
        names = FileUtil::ListDirectory(directory);
    } catch (const Poco::Exception&) {
        return 0;
    }
    struct Aside
    {
        std::string time;
        std::string name;
        std::uint64_t size;
    };
    std::vector<Aside> asides;
    std::uint64_t total = 0;
    for (const std::string& name : names) {
        struct stat info;
        if (!IsAsideName(name) || ::lstat((directory + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        asides.push_back({AsideTime(name), name, static_cast<std::uint64_t>(info.st_size)});
        total += static_cast<std::uint64_t>(info.st_size);
    }
    if (total <= maxBytes)
        return 0;
    std::sort(asides.begin(), asides.end(),
              [](const Aside& a, const Aside& b) { return a.time != b.time ? a.time < b.time : a.name < b.name; });
    int removed = 0;
    std::uint64_t freed = 0;
    for (const Aside& aside : asides) {
        if (total <= maxBytes)
            break;
        const std::string path = directory + "/" + aside.name;
        if (HoldsUnsentMeasurements(path))
            continue;
        if (FileUtil::DeleteFile(path, false)) {
            total -= aside.size;
            freed += aside.size;
            ++removed;
        }
    }
    if (removed > 0)
        LoggerLog::Warn(tag, "Files set aside removed, the oldest first, to keep their bound. [" + directory + "] [" +
                                 std::to_string(removed) + "] [" + std::to_string(freed) + "] [" +
                                 std::to_string(maxBytes) + "]");
    return removed;
}

TimeStampPtr DayDatabasePurger::LimitDaysBeforeToday(int days)
{
    return TimeStamp::GetDayStart(TimeStamp(), -days);
}

} // namespace tarn

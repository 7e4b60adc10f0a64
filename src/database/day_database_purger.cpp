#include "database/day_database_purger.h"

#include "common/constants.h"
#include "common/file_util.h"
#include "log/logger_log.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include <sys/stat.h>

#include <algorithm>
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

// A copy of measurement rows that the cloud has not all taken yet. Read with
// a connection of its own: no store opens these files.
bool HoldsUnsentMeasurements(const std::string& path)
{
    if (path.find(".replaced-") == std::string::npos || path.find("-journal") != std::string::npos ||
        path.find("-wal") != std::string::npos || path.find("-shm") != std::string::npos)
        return false;
    Poco::Data::SQLite::Connector::registerConnector();
    try {
        using namespace Poco::Data::Keywords;
        int unsent = 0;
        {
            Poco::Data::Session session("SQLite", path, 5);
            int tables = 0;
            session << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                useRef(kTableMeasurementLog), into(tables), now;
            if (tables > 0)
                session << "SELECT EXISTS(SELECT 1 FROM " + kTableMeasurementLog + " WHERE " + kColMeasurementSent +
                               " = 0)",
                    into(unsent), now;
        }
        Poco::Data::SQLite::Connector::unregisterConnector();
        return unsent != 0;
    } catch (const std::exception&) {
        Poco::Data::SQLite::Connector::unregisterConnector();
        return false;
    }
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
    std::vector<std::string> names;
    try {
        names = FileUtil::ListDirectory(directory);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag, "List database directory failed. [" + directory + "] [" + e.displayText() + "]");
        return 0;
    }

    int deleted = 0;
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
            if (dayFile.split(name, parts) < 2)
                continue;
            TimeStampPtr day = TimeStamp::TryParseCompactString(parts[1] + "000000");
            if (!day || !(limit >= *day))
                continue;
            std::string path = directory + "/" + name;
            LoggerLog::Debug(tag, "Delete database [" + path + "]");
            if (FileUtil::DeleteFile(path, false))
                ++deleted;
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag, "Delete old database failed. [" + e.displayText() + "]");
    }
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

#include "database/day_database_purger.h"

#include "common/file_util.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include <vector>

namespace tarn {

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
        Poco::RegularExpression dayFile(prefix + "_([0-9]{8})\\.db");
        for (const std::string& name : names) {
            // A day file's write-ahead log and shared-memory index go with it.
            std::string date = name;
            for (const char* side : {"-wal", "-shm"}) {
                std::string suffix = side;
                if (date.size() > suffix.size() && date.compare(date.size() - suffix.size(), suffix.size(), suffix) == 0)
                    date.erase(date.size() - suffix.size());
            }
            // The whole name must be the day file: anything around the match
            // stays in the date text and makes it fail to parse.
            if (dayFile.subst(date, "$1") == 0)
                continue;
            TimeStampPtr day = TimeStamp::TryParseCompactString(date + "000000");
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
    return deleted;
}

TimeStampPtr DayDatabasePurger::LimitDaysBeforeToday(int days)
{
    return TimeStamp::GetDayStart(TimeStamp(), -days);
}

} // namespace tarn

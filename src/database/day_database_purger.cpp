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
        // The whole name: a day file, or one moved aside as damaged, each
        // with or without a side file (the rollback journal, or the logs of
        // a file written in WAL mode). A file moved aside keeps the day of
        // the day file it was.
        Poco::RegularExpression dayFile("^" + prefix +
                                        "_([0-9]{8})\\.db(\\.damaged-[0-9]{14}(-[0-9]+)?)?(-journal|-wal|-shm)?$");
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
    return deleted;
}

TimeStampPtr DayDatabasePurger::LimitDaysBeforeToday(int days)
{
    return TimeStamp::GetDayStart(TimeStamp(), -days);
}

} // namespace tarn

#include "database/status_log_data_base.h"

#include "app/runtime/singleton.h"
#include "common/file_util.h"
#include "database/day_database_purger.h"

namespace tarn {

const std::string StatusLogDataBase::kTag = "StatusLogDataInfo";
const std::string StatusLogDataBase::kFilePrefix = "status_log";

StatusLogDataBase* StatusLogDataBase::GetInstance()
{
    return SingletonHolder<StatusLogDataBase>::Get();
}

StatusLogDataBase::StatusLogDataBase() = default;

StatusLogDataBase::~StatusLogDataBase() = default;

void StatusLogDataBase::DeleteOldDatabase()
{
    TimeStampPtr limit = DayDatabasePurger::LimitDaysBeforeToday(kRetentionDays);
    DayDatabasePurger::DeleteUpTo(FileUtil::GetInstance()->GetStatusLogDirectory(), kFilePrefix, *limit, kTag);
}

} // namespace tarn

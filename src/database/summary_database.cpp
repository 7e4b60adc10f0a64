#include "database/summary_database.h"

#include "app/runtime/singleton.h"
#include "common/file_util.h"
#include "database/day_database_purger.h"

namespace tarn {

const std::string SummaryDatabase::kTag = "SummaryDatabase";
const std::string SummaryDatabase::kFilePrefix = "measurement_log";

SummaryDatabase* SummaryDatabase::GetInstance()
{
    return SingletonHolder<SummaryDatabase>::Get();
}

SummaryDatabase::SummaryDatabase() = default;

SummaryDatabase::~SummaryDatabase() = default;

bool SummaryDatabase::AddCacheLogData(const TimeStamp& /*time*/, const std::string& /*physicalId*/,
                                      const std::string& /*branchNo*/, const std::string& /*valueId*/, int /*scale*/,
                                      int /*fs*/, int /*deviceId*/, double /*value*/)
{
    return true;
}

void SummaryDatabase::StartSummary(const TimeStamp& /*summaryTime*/) {}

void SummaryDatabase::EndSummary(const TimeStamp& /*summaryTime*/, bool /*final*/) {}

void SummaryDatabase::DeleteOldDatabase()
{
    TimeStampPtr limit = DayDatabasePurger::LimitDaysBeforeToday(kRetentionDays);
    DayDatabasePurger::DeleteUpTo(FileUtil::GetInstance()->GetSummaryDirectory(), kFilePrefix, *limit, kTag);
}

} // namespace tarn

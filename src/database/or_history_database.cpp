#include "database/or_history_database.h"

#include "app/runtime/singleton.h"
#include "common/time_stamp.h"

namespace tarn {

namespace {

constexpr std::size_t kSelectLimit = 100;

} // namespace

const std::string ORHistoryDatabase::kTag = "ORHistoryDatabase";

ORHistoryDatabase* ORHistoryDatabase::GetInstance()
{
    return SingletonHolder<ORHistoryDatabase>::Get();
}

ORHistoryDatabase::ORHistoryDatabase() = default;

ORHistoryDatabase::~ORHistoryDatabase() = default;

bool ORHistoryDatabase::IsPlausible(const OvgrRprHistoryData& row)
{
    return row.error_date >= 1 && row.error_type >= 1 && row.error_type <= 3 && row.recover_date >= 0;
}

bool ORHistoryDatabase::InsertOvgrRprHistory(const std::vector<std::shared_ptr<OvgrRprHistoryData>>& list)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    std::map<std::int64_t, OvgrRprHistoryData> added;
    for (const auto& row : list) {
        if (!row || rows_.count(row->error_date) != 0 || !added.emplace(row->error_date, *row).second)
            return false;
        OvgrRprHistoryData& stored = added[row->error_date];
        if (stored.recover_date < 0)
            stored.recover_date = 0;
    }
    rows_.insert(added.begin(), added.end());
    return true;
}

void ORHistoryDatabase::SelectOvgrRprHistory(std::vector<std::shared_ptr<OvgrRprHistoryData>>& list)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    std::size_t taken = 0;
    for (auto it = rows_.rbegin(); it != rows_.rend() && taken < kSelectLimit; ++it, ++taken) {
        if (IsPlausible(it->second))
            list.push_back(std::make_shared<OvgrRprHistoryData>(it->second));
    }
}

void ORHistoryDatabase::SelectOvgrRprHistoryNonSetRecoverDate(std::vector<std::shared_ptr<OvgrRprHistoryData>>& list)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    for (const auto& entry : rows_) {
        if (entry.second.recover_date == 0 && IsPlausible(entry.second))
            list.push_back(std::make_shared<OvgrRprHistoryData>(entry.second));
    }
}

void ORHistoryDatabase::UpdateRecoverDateAndSentFlag(const std::shared_ptr<TimeStamp>& recoverTime, bool sent)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    const std::int64_t recovered = TimeStamp::GetEpochTime(recoverTime);
    for (auto& entry : rows_) {
        if (entry.second.recover_date == 0) {
            entry.second.recover_date = static_cast<decltype(entry.second.recover_date)>(recovered);
            entry.second.sent = sent;
        }
    }
}

bool ORHistoryDatabase::DeleteAllORHistory()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    rows_.clear();
    return true;
}

} // namespace tarn

#pragma once

#include "database/ovgr_rpr_history_data.h"

#include <Poco/Mutex.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;
class TimeStamp;

// The relay-trip history: one row per trip, keyed by its error date (one
// trip per second), closed when the trip recovers. Until the SQLite store
// takes its place the rows live in memory for the run; the operations and
// their results are the store's. Every operation takes the store lock.
class ORHistoryDatabase
{
public:
    static const std::string kTag; // "ORHistoryDatabase"

    static ORHistoryDatabase* GetInstance();
    virtual ~ORHistoryDatabase();

    ORHistoryDatabase(const ORHistoryDatabase&) = delete;
    ORHistoryDatabase& operator=(const ORHistoryDatabase&) = delete;

    // Adds the rows all or none: false, adding nothing, when a row's error
    // date is already taken. True for an empty list. A recover date of 0 or
    // less is stored as open.
    bool InsertOvgrRprHistory(const std::vector<std::shared_ptr<OvgrRprHistoryData>>& list);
    // Appends the (at most 100) newest plausible rows, newest first.
    void SelectOvgrRprHistory(std::vector<std::shared_ptr<OvgrRprHistoryData>>& list);
    // Appends every plausible open row, oldest first.
    void SelectOvgrRprHistoryNonSetRecoverDate(std::vector<std::shared_ptr<OvgrRprHistoryData>>& list);
    // Closes every open row at the recovery time and sets its sent flag.
    void UpdateRecoverDateAndSentFlag(const std::shared_ptr<TimeStamp>& recoverTime, bool sent);
    // Deletes every row.
    bool DeleteAllORHistory();

private:
    friend class SingletonHolder<ORHistoryDatabase>;
    ORHistoryDatabase();

    static bool IsPlausible(const OvgrRprHistoryData& row);

    Poco::Mutex mutex_;
    std::map<std::int64_t, OvgrRprHistoryData> rows_;
};

} // namespace tarn

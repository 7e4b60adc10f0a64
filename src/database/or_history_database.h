#pragma once

#include "common/time_stamp.h"
#include "database/history_database.h"
#include "database/ovgr_rpr_history_data.h"

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The relay-trip history: "ovgr_rpr_history.db" in the OvgrRprHistory
// folder, one trip per second at most, keyed by its error date; a NULL
// recover date marks an open trip (0 in the rows). Reads return plausible
// rows only. Rows older than OvgrRprHistoryRetensionCycle days are deleted
// once, when the store is created.
class ORHistoryDatabase : public HistoryDatabase
{
public:
    static const std::string kTag; // "ORHistoryDatabase"
    // The newest-rows reads' cap.
    static constexpr int kListLimit = 100;

    static ORHistoryDatabase* GetInstance();
    ~ORHistoryDatabase() override;

    // Adds the rows in one transaction, all or none: false, adding nothing,
    // when a row's second is already taken (the first trip stays). A recover
    // date of 0 or less is stored as NULL. True for an empty list.
    bool InsertOvgrRprHistory(const OvgrRprHistoryDataList& list);
    // Appends the newest row when it is plausible (error type 0 allowed).
    void GetLatestOvgrRprHistory(OvgrRprHistoryDataList& list);
    // Of the 100 newest rows (unsent rows only), appends the plausible ones,
    // newest first.
    void SelectOvgrRprHistory(OvgrRprHistoryDataList& list);
    void SelectOvgrRprHistorySentFlagFalse(OvgrRprHistoryDataList& list);
    // Appends every plausible open trip, oldest first.
    void SelectOvgrRprHistoryNonSetRecoverDate(OvgrRprHistoryDataList& list);
    // Closes every open trip at the recovery time and sets its sent flag.
    void UpdateRecoverDateAndSentFlag(const TimeStampPtr& recoverTime, bool sent);
    // Sets sent on the rows detected from `from` to `to`, both included.
    void UpdateSentFlag(const TimeStampPtr& from, const TimeStampPtr& to, bool sent);
    // Marks sent exactly the rows given, by error date, type and recover
    // date: a trip closed since it was read stays unsent. True for an empty
    // list.
    bool UpdateSentFlag(const OvgrRprHistoryDataList& rows);
    // True when done or when there is no file.
    bool DeleteAllORHistory();
    // Deletes the rows older than the retention, open trips included.
    void DeleteOldORHistory();

    // The list reads' rule: error date 1 or later, type 1 to 3 (0 to 3 for
    // the latest row), recover date not negative.
    static bool IsPlausible(const OvgrRprHistoryData& row, bool latest = false);

protected:
    // The system uses GetInstance; tests build their own objects.
    ORHistoryDatabase();

private:
    friend class SingletonHolder<ORHistoryDatabase>;

    void Select(const std::string& sql, const std::string& operation, bool latest, OvgrRprHistoryDataList& list);
};

} // namespace tarn

#pragma once

#include "common/time_stamp.h"
#include "database/history_database.h"
#include "database/output_control_history_data.h"

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The output-control history: "output_control_history.db" in the
// OutputControlHistory folder, one row per second at most (the rate in force
// at the end of that second). Reads return plausible rows only (date 1 or
// later, rate 0 to 100). Rows older than OutputControlHistoryRetensionCycle
// days are deleted once, when the store is created.
class OCHistoryDatabase : public HistoryDatabase
{
public:
    static const std::string kTag; // "OCHistoryDatabase"
    // The list reads' cap.
    static constexpr int kListLimit = 1000;

    static OCHistoryDatabase* GetInstance();
    ~OCHistoryDatabase() override;

    // Adds the rows in one transaction, all or none; a second row of the same
    // second replaces the first. True for an empty list (the file is not
    // touched).
    bool InsertOutputControlHistory(const OutputControlHistoryDataList& list);
    // Appends the newest row when it is plausible.
    void GetLatestOutputControlHistory(OutputControlHistoryDataList& list);
    // Of the 1000 newest rows (unsent rows only), appends the plausible ones,
    // newest first.
    void SelectOutputControlHistory(OutputControlHistoryDataList& list);
    void SelectOutputControlHistorySentFlagFalse(OutputControlHistoryDataList& list);
    // Sets sent on the rows dated from `from` to `to`, both included.
    void UpdateSentFlag(const TimeStampPtr& from, const TimeStampPtr& to, bool sent);
    // Marks sent exactly the rows given, by date and rate: a row replaced
    // since it was read stays unsent. True for an empty list.
    bool UpdateSentFlag(const OutputControlHistoryDataList& rows);
    // True when done or when there is no file.
    bool DeleteAllOCHistory();
    // Deletes the rows older than the retention.
    void DeleteOldOCHistory();

    static bool IsPlausible(const OutputControlHistoryData& row);

protected:
    // The system uses GetInstance; tests build their own objects.
    OCHistoryDatabase();

private:
    friend class SingletonHolder<OCHistoryDatabase>;

    void Select(const std::string& sql, const std::string& operation, OutputControlHistoryDataList& list);
};

} // namespace tarn

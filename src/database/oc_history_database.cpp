/*
 * Stores changes of the output rate in SQLite and reads them back, leaving file, lock and
 * transaction handling to HistoryDatabase. The three reads differ only in their SQL and share
 * Select, which fetches row by row, drops implausible rows and appends the rest to the caller's
 * list. Unsent rows that were read can be handed back to UpdateSentFlag, which finds them again by
 * date and rate. Creating the store also purges old rows.
 */
#include "database/oc_history_database.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"

#include <Poco/Data/Statement.h>

#include <cstdint>
#include <vector>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;
using Poco::Data::Statement;

// The date alone is the key; OR REPLACE in the insert depends on it to keep one row per second.
std::string TableColumns()
{
    return StoreConnection::TableColumns(
        {{kColOutputControlDate, "INTEGER"}, {kColOutputControlRate, "INTEGER"},
         {kColOutputControlSent, "BOOLEAN DEFAULT 0"}},
        {kColOutputControlDate});
}

// Select binds its variables by position, so this column order and its into() list must change
// together.
const std::string kSelectColumns = "SELECT " + kColOutputControlDate + ", " + kColOutputControlRate + ", " +
                                   kColOutputControlSent + " FROM " + kTableOutputControlHistory;
const std::string kNewestFirst = " ORDER BY " + kColOutputControlDate + " DESC";

} // namespace

const std::string OCHistoryDatabase::kTag = "OCHistoryDatabase";

OCHistoryDatabase* OCHistoryDatabase::GetInstance()
{
    return SingletonHolder<OCHistoryDatabase>::Get();
}

OCHistoryDatabase::OCHistoryDatabase()
    : HistoryDatabase(MakeSettings(kTag, kTableOutputControlHistory, TableColumns()),
                      [] { return FileUtil::GetInstance()->GetOutputControlHistoryDirectory(); })
{
    // The base is fully built here, with its connection settings and folder getter, so the purge
    // can already run; without a file it does nothing.
    DeleteOldOCHistory();
}

OCHistoryDatabase::~OCHistoryDatabase() = default;

bool OCHistoryDatabase::IsPlausible(const OutputControlHistoryData& row)
{
    return row.date >= 1 && row.rate >= 0 && row.rate <= 100;
}

bool OCHistoryDatabase::InsertOutputControlHistory(const OutputControlHistoryDataList& list)
{
    // Two changes in one second keep the rate in force at the end of it.
    static const std::string kInsert = "INSERT OR REPLACE INTO " + kTableOutputControlHistory + " (" +
                                       kColOutputControlDate + ", " + kColOutputControlRate + ", " +
                                       kColOutputControlSent + ") VALUES (?, ?, ?)";
    Poco::Mutex::ScopedLock lock(mutex_);
    if (list.empty())
        return true;
    return InsertInTransaction("InsertOutputControlHistory", list.size(),
                               [&](Poco::Data::Session& session, std::size_t i) {
                                   // use() binds by reference, so these locals must live until
                                   // execute has run. Rows (100, rate 50) and (100, rate 80) in
                                   // one list leave only rate 80, with the second row's sent flag.
                                   std::int64_t date = list[i]->date;
                                   int rate = list[i]->rate;
                                   int sent = list[i]->sent ? 1 : 0;
                                   Statement insert(session);
                                   insert << kInsert, use(date), use(rate), use(sent);
                                   return insert.execute() > 0;
                               });
}

void OCHistoryDatabase::Select(const std::string& sql, const std::string& operation,
                               OutputControlHistoryDataList& list)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!OpenExisting())
        return;
    try {
        OutputControlHistoryData row;
        int sent = 0;
        Statement select(connection_.GetSession());
        // range(0, 1) lets each execute deliver at most one row into the same variables, so each
        // row is copied out before the next overwrites it.
        select << sql, into(row.date), into(row.rate), into(sent), range(0, 1);
        while (!select.done()) {
            // Assigned in place because into() refers to these very fields; the reset keeps the
            // previous row's values from carrying over.
            row = OutputControlHistoryData();
            sent = 0;
            // An empty result shows only here, since done() is still false before the first
            // execute.
            if (select.execute() == 0)
                break;
            row.sent = sent != 0;
            // The SQL limit has already been applied, so a dropped row is not made up for: if the
            // newest row has rate 120, GetLatestOutputControlHistory appends nothing rather than
            // the row before it.
            if (IsPlausible(row))
                list.push_back(std::make_shared<OutputControlHistoryData>(row));
        }
    } catch (const std::exception& e) {
        // Rows appended before the failure stay in the list, and this report is the only sign that
        // the read was cut short.
        ReportReadFailure(operation, e);
    }
}

void OCHistoryDatabase::GetLatestOutputControlHistory(OutputControlHistoryDataList& list)
{
    Select(kSelectColumns + kNewestFirst + " LIMIT 1", "GetLatestOutputControlHistory", list);
}

void OCHistoryDatabase::SelectOutputControlHistory(OutputControlHistoryDataList& list)
{
    Select(kSelectColumns + kNewestFirst + " LIMIT " + std::to_string(kListLimit), "SelectOutputControlHistory",
           list);
}

void OCHistoryDatabase::SelectOutputControlHistorySentFlagFalse(OutputControlHistoryDataList& list)
{
    Select(kSelectColumns + " WHERE " + kColOutputControlSent + " = 0" + kNewestFirst + " LIMIT " +
               std::to_string(kListLimit),
           "SelectOutputControlHistorySentFlagFalse", list);
}

void OCHistoryDatabase::UpdateSentFlag(const TimeStampPtr& from, const TimeStampPtr& to, bool sent)
{
    UpdateSentBetween(kColOutputControlDate, kColOutputControlSent, from, to, sent);
}

bool OCHistoryDatabase::UpdateSentFlag(const OutputControlHistoryDataList& rows)
{
    std::vector<std::int64_t> dates;
    std::vector<int> rates;
    for (const OutputControlHistoryDataPtr& row : rows) {
        if (!row)
            continue;
        dates.push_back(row->date);
        rates.push_back(row->rate);
    }
    // Poco runs the update once per index of the two vectors, which must stay equally long. The
    // count is that of the keys kept, so a list of nothing but null entries also gives true. A row
    // read as (100, 50) and since replaced by (100, 80) does not match.
    return MarkSentByKeys(kColOutputControlSent, kColOutputControlDate + " = ? AND " + kColOutputControlRate + " = ?",
                          dates.size(), [&](Statement& update) { update, use(dates), use(rates); });
}

bool OCHistoryDatabase::DeleteAllOCHistory()
{
    return DeleteAllRows("Failure Delete output_control_history info.");
}

void OCHistoryDatabase::DeleteOldOCHistory()
{
    // The retention is asked for at each call, so a later call works with the value the settings
    // hold then.
    DeleteOlderThan(kColOutputControlDate, LoggerSettingXmlManager::GetInstance()->GetOutputControlHistoryRetensionCycle(),
                    "DeleteOldOCHistory failed.");
}

} // namespace tarn

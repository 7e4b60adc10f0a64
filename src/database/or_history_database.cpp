/*
 * Keeps relay trips in SQLite on top of HistoryDatabase, from detection to recovery. A trip
 * inserted without a recover date stays open until UpdateRecoverDateAndSentFlag closes all open
 * trips together. Open is NULL in the file but 0 in the rows, so the insert, the reads and the
 * marking by key each have to translate between the two. The four reads share Select and differ in
 * their SQL and in whether error type 0 is accepted.
 */
#include "database/or_history_database.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"

#include <Poco/Data/Statement.h>
#include <Poco/Nullable.h>

#include <cstdint>
#include <vector>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;
using Poco::Data::Statement;

// The error date alone is the key, which is what makes OR IGNORE in the insert skip a second trip
// of the same second.
std::string TableColumns()
{
    return StoreConnection::TableColumns({{kColRelayTripErrorDate, "INTEGER"},
                                          {kColRelayTripErrorType, "INTEGER"},
                                          {kColRelayTripRecoverDate, "INTEGER"},
                                          {kColRelayTripSent, "BOOLEAN DEFAULT 0"}},
                                         {kColRelayTripErrorDate});
}

// Select binds its variables by position, so this column order and its into() list must change
// together.
const std::string kSelectColumns = "SELECT " + kColRelayTripErrorDate + ", " + kColRelayTripErrorType + ", " +
                                   kColRelayTripRecoverDate + ", " + kColRelayTripSent + " FROM " +
                                   kTableOvgrRprHistory;
const std::string kNewestFirst = " ORDER BY " + kColRelayTripErrorDate + " DESC";
// Shared by the open-trip read and the update that closes trips, so that both mean the same rows
// by open.
const std::string kOpen = " WHERE " + kColRelayTripRecoverDate + " IS NULL";

} // namespace

const std::string ORHistoryDatabase::kTag = "ORHistoryDatabase";

ORHistoryDatabase* ORHistoryDatabase::GetInstance()
{
    return SingletonHolder<ORHistoryDatabase>::Get();
}

ORHistoryDatabase::ORHistoryDatabase()
    : HistoryDatabase(MakeSettings(kTag, kTableOvgrRprHistory, TableColumns()),
                      [] { return FileUtil::GetInstance()->GetOvgrRprHistoryDirectory(); })
{
    DeleteOldORHistory();
}

ORHistoryDatabase::~ORHistoryDatabase() = default;

bool ORHistoryDatabase::IsPlausible(const OvgrRprHistoryData& row, bool latest)
{
    // A row of type 0 can thus come back from GetLatestOvgrRprHistory and yet be left out of the
    // list reads.
    int lowestType = latest ? 0 : 1;
    return row.error_date >= 1 && row.error_type >= lowestType && row.error_type <= 3 && row.recover_date >= 0;
}

bool ORHistoryDatabase::InsertOvgrRprHistory(const OvgrRprHistoryDataList& list)
{
    // A second trip in the same second is not a database failure: it adds
    // nothing, and the caller hears false.
    static const std::string kInsert = "INSERT OR IGNORE INTO " + kTableOvgrRprHistory + " (" +
                                       kColRelayTripErrorDate + ", " + kColRelayTripErrorType + ", " +
                                       kColRelayTripRecoverDate + ", " + kColRelayTripSent + ") VALUES (?, ?, ?, ?)";
    Poco::Mutex::ScopedLock lock(mutex_);
    if (list.empty())
        return true;
    return InsertInTransaction("InsertOvgrRprHistory", list.size(), [&](Poco::Data::Session& session, std::size_t i) {
        std::int64_t errorDate = list[i]->error_date;
        int errorType = list[i]->error_type;
        // Left unset, this binds NULL. A stored 0 would not satisfy the IS NULL test in kOpen, and
        // the trip would be neither listed as open nor closed on recovery.
        Poco::Nullable<std::int64_t> recoverDate;
        if (list[i]->recover_date > 0)
            recoverDate = list[i]->recover_date;
        int sent = list[i]->sent ? 1 : 0;
        Statement insert(session);
        insert << kInsert, use(errorDate), use(errorType), use(recoverDate), use(sent);
        // A second that is already taken gives 0 changed rows, and the false undoes the whole
        // batch: error dates 100, 200 and 200 in one list leave none of the three in the file.
        return insert.execute() > 0;
    });
}

void ORHistoryDatabase::Select(const std::string& sql, const std::string& operation, bool latest,
                               OvgrRprHistoryDataList& list)
{
    // Held for the whole read, because the statement runs on the one session that all operations
    // of this store share.
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!OpenExisting())
        return;
    try {
        OvgrRprHistoryData row;
        int sent = 0;
        Statement select(connection_.GetSession());
        // Each execute delivers at most one row into the same variables. A NULL recover date
        // arrives as 0, the rows' mark for an open trip.
        select << sql, into(row.error_date), into(row.error_type), into(row.recover_date), into(sent), range(0, 1);
        while (!select.done()) {
            // Assigned in place because into() refers to these very fields; a new object would not
            // receive the next row.
            row = OvgrRprHistoryData();
            sent = 0;
            if (select.execute() == 0)
                break;
            row.sent = sent != 0;
            // Rows are dropped after the SQL limit has counted them, so a list read can return
            // fewer than kListLimit rows although older plausible ones exist.
            if (IsPlausible(row, latest))
                list.push_back(std::make_shared<OvgrRprHistoryData>(row));
        }
    } catch (const std::exception& e) {
        // Rows read before the failure remain in the list; the caller is not told otherwise that
        // it is incomplete.
        ReportReadFailure(operation, e);
    }
}

void ORHistoryDatabase::GetLatestOvgrRprHistory(OvgrRprHistoryDataList& list)
{
    Select(kSelectColumns + kNewestFirst + " LIMIT 1", "GetLatestOvgrRprHistory", true, list);
}

void ORHistoryDatabase::SelectOvgrRprHistory(OvgrRprHistoryDataList& list)
{
    Select(kSelectColumns + kNewestFirst + " LIMIT " + std::to_string(kListLimit), "SelectOvgrRprHistory", false,
           list);
}

void ORHistoryDatabase::SelectOvgrRprHistorySentFlagFalse(OvgrRprHistoryDataList& list)
{
    Select(kSelectColumns + " WHERE " + kColRelayTripSent + " = 0" + kNewestFirst + " LIMIT " +
               std::to_string(kListLimit),
           "SelectOvgrRprHistorySentFlagFalse", false, list);
}

void ORHistoryDatabase::SelectOvgrRprHistoryNonSetRecoverDate(OvgrRprHistoryDataList& list)
{
    // No LIMIT here, unlike the other reads: the closing update also covers every open trip,
    // however many there are.
    Select(kSelectColumns + kOpen + " ORDER BY " + kColRelayTripErrorDate + " ASC",
           "SelectOvgrRprHistoryNonSetRecoverDate", false, list);
}

void ORHistoryDatabase::UpdateRecoverDateAndSentFlag(const TimeStampPtr& recoverTime, bool sent)
{
    // Trips closed earlier keep their recover date, because kOpen leaves them out. With sent
    // false, a trip already sent while open becomes unsent again, so the unsent read returns it
    // with its recovery.
    static const std::string kUpdate = "UPDATE " + kTableOvgrRprHistory + " SET " + kColRelayTripRecoverDate +
                                       " = ?, " + kColRelayTripSent + " = ?" + kOpen;
    // ExecuteOnExisting does not lock, so the lock has to be taken here.
    Poco::Mutex::ScopedLock lock(mutex_);
    std::int64_t recovered = Seconds(recoverTime);
    int flag = sent ? 1 : 0;
    ExecuteOnExisting([&](Statement& update) { update << kUpdate, use(recovered), use(flag); },
                      "UpdateRecoverDateAndSentFlag write database error. ", true, true);
}

void ORHistoryDatabase::UpdateSentFlag(const TimeStampPtr& from, const TimeStampPtr& to, bool sent)
{
    UpdateSentBetween(kColRelayTripErrorDate, kColRelayTripSent, from, to, sent);
}

bool ORHistoryDatabase::UpdateSentFlag(const OvgrRprHistoryDataList& rows)
{
    std::vector<std::int64_t> errorDates;
    std::vector<int> errorTypes;
    std::vector<std::int64_t> recoverDates;
    for (const OvgrRprHistoryDataPtr& row : rows) {
        if (!row)
            continue;
        errorDates.push_back(row->error_date);
        errorTypes.push_back(row->error_type);
        // An open trip is NULL in the file and 0 in the rows.
        recoverDates.push_back(row->recover_date > 0 ? row->recover_date : 0);
    }
    // In SQL a comparison with NULL is not true, so without IFNULL an open trip would match no
    // key. A trip read as (1000, type 2, 0) and closed at 1060 before this call compares 1060 with
    // 0, does not match and stays unsent, so its recovery is still to be delivered.
    return MarkSentByKeys(kColRelayTripSent,
                          kColRelayTripErrorDate + " = ? AND " + kColRelayTripErrorType + " = ? AND IFNULL(" +
                              kColRelayTripRecoverDate + ", 0) = ?",
                          errorDates.size(),
                          [&](Statement& update) { update, use(errorDates), use(errorTypes), use(recoverDates); });
}

bool ORHistoryDatabase::DeleteAllORHistory()
{
    return DeleteAllRows("Failure Delete ovgr_rpr_history info.");
}

void ORHistoryDatabase::DeleteOldORHistory()
{
    // Age counts from the error date, not from the recovery: with a retention of 30 days, a trip
    // detected 31 days ago goes even if it ended yesterday.
    DeleteOlderThan(kColRelayTripErrorDate, LoggerSettingXmlManager::GetInstance()->GetOvgrRprHistoryRetensionCycle(),
                    "DeleteOldORHistory failed.");
}

} // namespace tarn

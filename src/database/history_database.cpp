/*
 * Runs the statements that the output-control and relay-trip stores have in common, on table and
 * column names supplied by the derived class. An insert goes straight to the connection and may
 * create the file; the reads, updates and deletes first check that it exists. Range updates and
 * deletes pass through ExecuteOnExisting, which turns an exception into a report and a false
 * result. OpenExisting, InsertInTransaction and ExecuteOnExisting take no lock and rely on their
 * caller's, while the methods that run a whole update or delete take it themselves.
 */
#include "database/history_database.h"

#include "log/logger_log.h"

#include <utility>

namespace tarn {

using namespace Poco::Data::Keywords;

// Static, so that a derived constructor can build the settings before any part of the object
// exists.
StoreConnection::Settings HistoryDatabase::MakeSettings(const std::string& tag, const std::string& table,
                                                        const std::string& columns)
{
    StoreConnection::Settings settings;
    settings.tag = tag;
    settings.table = table;
    settings.columns = columns;
    settings.reuse = StoreConnection::Reuse::Limited;
    settings.synchronous = "FULL";
    settings.level = StoreConnection::Level::Fatal;
    settings.openFailureMessage = "InitDataBaseFile create database error. ";
    return settings;
}

HistoryDatabase::HistoryDatabase(StoreConnection::Settings settings, std::function<std::string()> directory)
    : connection_(std::move(settings)), directory_(std::move(directory))
{
}

HistoryDatabase::~HistoryDatabase() = default;

std::string HistoryDatabase::GetDatabaseFilePath()
{
    return directory_() + "/" + connection_.GetTable() + ".db";
}

bool HistoryDatabase::OpenExisting()
{
    std::string path = GetDatabaseFilePath();
    // The check short-circuits: for a missing file Open is not reached, so a read leaves no empty
    // file behind.
    return IsExistFile(path) && connection_.Open(path);
}

bool HistoryDatabase::InsertInTransaction(const std::string& operation, std::size_t count,
                                          const std::function<bool(Poco::Data::Session&, std::size_t)>& insert)
{
    return connection_.WriteInTransaction(GetDatabaseFilePath(), operation, [&](Poco::Data::Session& session) {
        // The first insert that returns false ends the loop and fails the batch: if the second of
        // three rows changes nothing, the third is not tried and the first is not kept.
        for (std::size_t i = 0; i < count; ++i) {
            if (!insert(session, i))
                return false;
        }
        return true;
    });
}

void HistoryDatabase::UpdateSentBetween(const std::string& dateColumn, const std::string& sentColumn,
                                        const TimeStampPtr& from, const TimeStampPtr& to, bool sent)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    int flag = sent ? 1 : 0;
    // A missing time counts as 0: without `from` the range has no lower end, without `to` it
    // matches no row dated 1 or later.
    std::int64_t first = Seconds(from);
    std::int64_t last = Seconds(to);
    ExecuteOnExisting(
        [&](Poco::Data::Statement& update) {
            update << "UPDATE " + connection_.GetTable() + " SET " + sentColumn + " = ? WHERE " + dateColumn +
                          " BETWEEN ? AND ?",
                use(flag), use(first), use(last);
        },
        "UpdateSentFlag write database error. ", true, true);
}

bool HistoryDatabase::MarkSentByKeys(const std::string& sentColumn, const std::string& keyCondition,
                                     std::size_t count, const std::function<void(Poco::Data::Statement&)>& bind)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // This comes before the file check, so an empty key list succeeds even when there is no file.
    if (count == 0)
        return true;
    std::string path = GetDatabaseFilePath();
    // Inserts create the file through the same WriteInTransaction, so an update has to stop here
    // when there is none.
    if (!IsExistFile(path))
        return false;
    const std::string sql = "UPDATE " + connection_.GetTable() + " SET " + sentColumn + " = 1 WHERE " + keyCondition;
    return connection_.WriteInTransaction(path, "UpdateSentFlag", [&](Poco::Data::Session& session) {
        Poco::Data::Statement update(session);
        update << sql;
        bind(update);
        update.execute();
        // A key that matches no row any more is a row changed since the read.
        return true;
    });
}

bool HistoryDatabase::DeleteAllRows(const std::string& failureMessage)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return ExecuteOnExisting(
        [this](Poco::Data::Statement& remove) { remove << "DELETE FROM " + connection_.GetTable(); }, failureMessage,
        false, true);
}

bool HistoryDatabase::ExecuteOnExisting(const std::function<void(Poco::Data::Statement&)>& prepare,
                                        const std::string& failureMessage, bool bracketed, bool missingResult)
{
    std::string path = GetDatabaseFilePath();
    if (!IsExistFile(path))
        return missingResult;
    if (!connection_.Open(path))
        return false;
    try {
        Poco::Data::Statement statement(connection_.GetSession());
        // The statement holds references to the bound values and reads them at execute, after
        // prepare has returned. The callers therefore bind their own locals, not variables of the
        // lambda.
        prepare(statement);
        statement.execute();
        return true;
    } catch (const std::exception& e) {
        std::string text = StoreConnection::ExceptionText(e);
        connection_.ReportFailure(failureMessage + (bracketed ? "[" + text + "]" : text));
        return false;
    }
}

void HistoryDatabase::ReportReadFailure(const std::string& operation, const std::exception& e)
{
    connection_.ReportFailure(operation + " read database error. [" + StoreConnection::ExceptionText(e) + "]");
}

void HistoryDatabase::DeleteOlderThan(const std::string& column, int days, const std::string& failureMessage)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // The cast makes the product 64-bit: 30 days are 2592000000 ms, more than the 2147483647 a
    // 32-bit int holds. The comparison below is strict, so a row dated exactly at the limit stays.
    std::int64_t limit = Seconds(TimeStamp::NowPlusMilliseconds64(-static_cast<std::int64_t>(days) * 86400000));
    ExecuteOnExisting(
        [&](Poco::Data::Statement& statement) {
            statement << "DELETE FROM " + connection_.GetTable() + " WHERE " + column + " < ?", use(limit);
        },
        failureMessage, false, true);
}

} // namespace tarn

#pragma once

#include "common/time_stamp.h"
#include "database/database_manager.h"
#include "database/store_connection.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Mutex.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tarn {

// What the two history stores share: one file that only an insert creates,
// one reused connection, one recursive lock held by every operation, the
// file check before reads, updates and deletes, and the insert transaction.
// Failures are reported ("DBError") and logged at Fatal level.
class HistoryDatabase : public DatabaseManager
{
public:
    ~HistoryDatabase() override;

protected:
    // The settings both histories share: limited reuse, FULL sync (each row
    // is the only record of a change), Fatal lines.
    static StoreConnection::Settings MakeSettings(const std::string& tag, const std::string& table,
                                                  const std::string& columns);

    // directory: the store's folder getter (it creates the folder).
    HistoryDatabase(StoreConnection::Settings settings, std::function<std::string()> directory);

    // The folder (created), "/", the table name and ".db".
    std::string GetDatabaseFilePath();
    // For reads, updates and deletes: false, touching nothing, when the file
    // is missing; otherwise whether the connection is ready. The lock must be
    // held.
    bool OpenExisting();

    // Runs insert for each row index in one transaction (the lock must be
    // held); insert returns whether its statement changed a row. See
    // StoreConnection::WriteInTransaction.
    bool InsertInTransaction(const std::string& operation, std::size_t count,
                             const std::function<bool(Poco::Data::Session&, std::size_t)>& insert);
    // Sets sentColumn to 1 or 0 on the rows whose dateColumn lies from
    // `from` to `to` (epoch seconds, both included); failures only logged.
    void UpdateSentBetween(const std::string& dateColumn, const std::string& sentColumn, const TimeStampPtr& from,
                           const TimeStampPtr& to, bool sent);
    // Sets sentColumn to 1 on the rows that match keyCondition (bound
    // parameters only) for each of the count key sets that bind adds to the
    // statement, in one transaction. A row whose content changed since it
    // was read matches no key and stays as it is. True for no keys; false
    // when the file is missing or the update failed (reported).
    bool MarkSentByKeys(const std::string& sentColumn, const std::string& keyCondition, std::size_t count,
                        const std::function<void(Poco::Data::Statement&)>& bind);
    // Deletes every row; true when done or when there is no file. A failure
    // is logged as failureMessage followed by the library's text.
    bool DeleteAllRows(const std::string& failureMessage);

    // Runs one statement built by prepare on an existing file; a failure is
    // reported with failureMessage followed by the library's text (in square
    // brackets when bracketed). False when the file is missing (missingResult
    // is returned then), the opening failed or the statement failed.
    bool ExecuteOnExisting(const std::function<void(Poco::Data::Statement&)>& prepare,
                           const std::string& failureMessage, bool bracketed, bool missingResult);

    // Reports a read failure: "<operation> read database error. [text]".
    void ReportReadFailure(const std::string& operation, const std::exception& e);

    // Deletes the rows whose column is below now minus days (in epoch
    // seconds); only when the file exists. Run by the constructors.
    void DeleteOlderThan(const std::string& column, int days, const std::string& failureMessage);

    // Epoch seconds of a shared time (0 for none), 64-bit.
    static std::int64_t Seconds(const TimeStampPtr& time) { return TimeStamp::GetEpochTime(time); }

    Poco::Mutex mutex_;
    StoreConnection connection_;

private:
    std::function<std::string()> directory_;
    std::string table_;
};

} // namespace tarn

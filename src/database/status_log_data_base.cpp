/*
 * Keeps status log rows in one SQLite file per day and tracks which of them the cloud has. An
 * insert that fails leaves its row in a bounded queue in memory, which later inserts, reads,
 * WriteHeldRows and a retry thread try to empty, oldest first. One connection serves the day files
 * in turn, so opening a path and running statements on it must happen under one hold of mutex_.
 * That mutex is recursive, which lets methods holding it call others that lock it again. Marking
 * rows as sent covers both the queue and the files.
 */
#include "database/status_log_data_base.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "database/day_database_purger.h"
#include "log/logger_log.h"

#include <Poco/Data/Statement.h>

#include <atomic>
#include <chrono>
#include <map>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;
using Poco::Data::Statement;

// Read once, when the retry thread starts; a later change does not reach a thread that is already
// running.
std::atomic<long> g_retryIntervalMs{StatusLogDataBase::kRetryIntervalMs};

// The order of these eight columns must stay that of the into() bindings in SelectRows, which
// match by position. A column added here needs its binding at the same place there.
const std::string kSelectColumns = "SELECT " + kColStatusTime + ", " + kColStatusErrorLevel + ", " +
                                   kColStatusPhysicalId + ", " + kColStatusErrorCode + ", " + kColStatusErrorDetail +
                                   ", " + kColStatusSent + ", " + kColStatusDeviceName + ", " +
                                   kColStatusDeviceNumber + " FROM " + kTableStatusLog;
// The unsent rows of a time range, oldest first.
const std::string kSelectUnsent = kSelectColumns + " WHERE " + kColStatusTime + " BETWEEN ? AND ? AND " +
                                  kColStatusSent + " = 0 ORDER BY " + kColStatusTime + " ASC";

// The column names come from the same constants as the statements below, and the sent column
// defaults to 0, which kSelectUnsent takes as not yet sent.
StoreConnection::Settings MakeSettings()
{
    StoreConnection::Settings settings;
    settings.tag = StatusLogDataBase::kTag;
    settings.table = kTableStatusLog;
    // No key, and no blank after the commas.
    settings.columns = kColStatusTime + " VARCHAR(19)," + kColStatusErrorLevel + " VARCHAR(1)," + kColStatusPhysicalId +
                       " VARCHAR(4)," + kColStatusErrorCode + " VARCHAR(8)," + kColStatusErrorDetail +
                       " VARCHAR(255)," + kColStatusSent + " BOOLEAN DEFAULT 0," + kColStatusDeviceName +
                       " VARCHAR(64)," + kColStatusDeviceNumber + " VARCHAR(64)";
    settings.reuse = StoreConnection::Reuse::SamePath;
    // An error record lost at a power cut would never reach the cloud.
    settings.synchronous = "FULL";
    settings.level = StoreConnection::Level::Error;
    settings.openFailureMessage = "InitDataBaseFile error. ";
    return settings;
}

} // namespace

const std::string StatusLogDataBase::kTag = "StatusLogDataInfo";
const std::string StatusLogDataBase::kFilePrefix = kTableStatusLog;

StatusLogDataBase* StatusLogDataBase::GetInstance()
{
    return SingletonHolder<StatusLogDataBase>::Get();
}

StatusLogDataBase::StatusLogDataBase() : connection_(MakeSettings()) {}

// The flag is set under retryMutex_ so that the thread either sees it before it waits or is woken
// by the notify. The join comes last and without the lock, since the thread needs retryMutex_ to
// finish its pass. The members it uses are still alive until the join returns.
StatusLogDataBase::~StatusLogDataBase()
{
    {
        std::lock_guard<std::mutex> lock(retryMutex_);
        retryStop_ = true;
    }
    retryWake_.notify_all();
    if (retryThread_.joinable())
        retryThread_.join();
}

// Zero or a negative value brings back the default interval.
void StatusLogDataBase::SetRetryIntervalForTest(long milliseconds)
{
    g_retryIntervalMs.store(milliseconds > 0 ? milliseconds : kRetryIntervalMs);
}

// Body of the retry thread. It holds retryMutex_ while it waits and checks the stop flag, and
// mutex_ while it writes, but not both at once: Hold takes retryMutex_ with mutex_ already held,
// so the opposite order here could deadlock.
void StatusLogDataBase::RetryHeldRows(long intervalMs)
{
    std::unique_lock<std::mutex> lock(retryMutex_);
    while (!retryStop_) {
        // The wait has no predicate, so a spurious wake merely brings the next try forward. The
        // stop flag is checked again right after, so that shutdown does not start another write.
        retryWake_.wait_for(lock, std::chrono::milliseconds(intervalMs));
        if (retryStop_)
            break;
        lock.unlock();
        {
            Poco::Mutex::ScopedLock store(mutex_);
            if (!pending_.empty())
                InsertPending();
        }
        lock.lock();
    }
}

void StatusLogDataBase::SetHeldRowSender(HeldRowSender sender)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    heldRowSender_ = std::move(sender);
}

// Gives copies of the held rows not yet sent, whatever their time, without trying to write them
// first.
StatusLogDataList StatusLogDataBase::GetHeldUnsentRows()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return HeldUnsent(std::string(), std::string());
}

// Tries to empty the queue, lets the sender pass unsent rows on if that fails, then tries once
// more. True means that nothing is held any longer. On false the rows stay in the queue, and the
// log line tells whether the cloud lacks some of them: with five held and three marked as sent,
// the error reports 2.
bool StatusLogDataBase::WriteHeldRows()
{
    bool unsent = false;
    HeldRowSender sender;
    {
        Poco::Mutex::ScopedLock lock(mutex_);
        if (InsertPending())
            return true;
        unsent = !HeldUnsent(std::string(), std::string()).empty();
        // Copied under the lock, so that a concurrent SetHeldRowSender cannot replace the function
        // while it runs below.
        sender = heldRowSender_;
    }
    // Without the lock: the sender waits for the cloud pipeline, whose
    // worker may write a row here meanwhile.
    if (sender && unsent)
        sender();

    Poco::Mutex::ScopedLock lock(mutex_);
    if (InsertPending())
        return true;
    // Counted afresh, because rows may have been marked as sent, or new ones held, while the lock
    // was free.
    const std::size_t lost = HeldUnsent(std::string(), std::string()).size();
    if (lost > 0)
        LoggerLog::Error(kTag, "Rows held while the store took no writes are not written. [" + std::to_string(lost) +
                                   "]");
    else
        LoggerLog::Warn(kTag, "Rows held while the store took no writes are not written; the cloud has them. [" +
                                  std::to_string(pending_.size()) + "]");
    return false;
}

// An empty bound leaves that side of the range open, and both bounds are inclusive. Plain text
// comparison gives time order because the times are fixed-width, largest unit first: "09:59:59"
// sorts before "10:00:00". The caller must hold mutex_. The rows are copies, so marking a queued
// row later does not change them.
StatusLogDataList StatusLogDataBase::HeldUnsent(const std::string& fromText, const std::string& toText) const
{
    StatusLogDataList rows;
    for (const PendingRow& pending : pending_) {
        const StatusLogData& row = pending.row;
        if (row.sent || (!fromText.empty() && row.time < fromText) || (!toText.empty() && row.time > toText))
            continue;
        rows.push_back(std::make_shared<StatusLogData>(row));
    }
    return rows;
}

// Points the shared connection at path. Every statement after it runs on that file until the next
// call, so a caller that goes on to use the session must hold mutex_ across both.
bool StatusLogDataBase::InitDataBaseFile(const std::string& path)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return connection_.Open(path);
}

// False has two meanings: a missing time, level or physical id rejects the row outright, while a
// failed write keeps it in the queue for a later try.
bool StatusLogDataBase::InsertStatusLogData(const TimeStamp* time, const std::string& errorLevel,
                                            const std::string& physicalId, const std::string& errorCode,
                                            const std::string& errorDetail, const std::string& deviceName,
                                            const std::string& deviceNumber)
{
    if (time == nullptr || errorLevel.empty() || physicalId.empty())
        return false;
    PendingRow pending;
    // The path is fixed by the time of the event, not of the write, so a row held past midnight
    // still goes into the file of its own day.
    pending.path = GetDatabaseFilePath(*time);
    StatusLogData& row = pending.row;
    row.time = time->ToDateTimeString();
    row.errorLevel = errorLevel;
    row.physicalId = physicalId;
    row.errorCode = errorCode;
    row.errorDetail = errorDetail;
    row.deviceName = deviceName;
    row.deviceNumber = deviceNumber;

    Poco::Mutex::ScopedLock lock(mutex_);
    // Rows held from earlier go first, so the file keeps the order of the
    // events; while they do not go, neither does this one.
    if (InsertPending() && InsertRow(pending))
        return true;
    Hold(pending);
    return false;
}

// Writes one row into the file of its own day, opening that file first. The caller holds mutex_.
// It does not touch the queue itself; InsertPending and InsertStatusLogData decide what becomes of
// a row that fails.
bool StatusLogDataBase::InsertRow(const PendingRow& pending)
{
    const StatusLogData& row = pending.row;
    std::string columns = kColStatusTime + ", " + kColStatusErrorLevel + ", " + kColStatusPhysicalId;
    std::vector<std::string> values{row.time, row.errorLevel, row.physicalId};
    // An empty optional value is left out of the statement, so its column stays NULL. Name and
    // value are added together to keep the two lists in step: with just an error code given there
    // are four values, and the statement ends in "VALUES (?, ?, ?, ?, 0)".
    const auto optional = [&](const std::string& column, const std::string& value) {
        if (value.empty())
            return;
        columns += ", " + column;
        values.push_back(value);
    };
    optional(kColStatusErrorCode, row.errorCode);
    optional(kColStatusErrorDetail, row.errorDetail);
    optional(kColStatusDeviceName, row.deviceName);
    optional(kColStatusDeviceNumber, row.deviceNumber);
    std::string sql = "INSERT INTO " + kTableStatusLog + " (" + columns + ", " + kColStatusSent + ") VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i)
        sql += "?, ";
    // The flag is taken from the row because a held row may have been marked as sent before it was
    // written.
    sql += row.sent ? "1)" : "0)";

    // At most two tries. The second follows only when PrepareRetry agrees, and it opens the file
    // again and builds a new statement on the session of that moment.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!InitDataBaseFile(pending.path))
            return false;
        try {
            Statement insert(connection_.GetSession());
            insert << sql;
            // useRef binds by reference, so values must stay unchanged until execute has run. The
            // binding order is that of the column names collected above.
            for (const std::string& value : values)
                insert, useRef(value);
            return insert.execute() > 0;
        } catch (const std::exception& e) {
            connection_.ReportWriteFailure(pending.path, "InsertStatusLogData error. ", e);
            if (attempt == 0 && connection_.PrepareRetry(pending.path, e))
                continue;
            return false;
        }
    }
    return false;
}

// Writes the held rows from the front and stops at the first failure, so that later rows do not
// overtake an earlier one. True means the queue is empty, which is also the answer when there was
// nothing to write. The caller holds mutex_.
bool StatusLogDataBase::InsertPending()
{
    // A failure reported while the held rows go (the system error writes a
    // row here on the same thread) holds its row behind them.
    if (insertingPending_)
        return pending_.empty();
    insertingPending_ = true;
    while (!pending_.empty()) {
        // A copy, because a failure reported during the insert can come back into Hold on this
        // thread and change the queue.
        const PendingRow row = pending_.front();
        if (!InsertRow(row))
            break;
        pending_.pop_front();
    }
    insertingPending_ = false;
    // Dropped rows are reported once the queue has drained rather than at each drop, which gives
    // one line with the total for the whole outage.
    if (pending_.empty() && droppedPending_ > 0) {
        LoggerLog::Error(kTag, "Rows held while the store took no writes were dropped. [" +
                                   std::to_string(droppedPending_) + "]");
        droppedPending_ = 0;
    }
    return pending_.empty();
}

// Queues a row for a later try; the caller holds mutex_. The retry thread is started by the first
// row held, so a store whose writes succeed runs without one. After the destructor has set the
// stop flag no thread is started.
void StatusLogDataBase::Hold(const PendingRow& row)
{
    {
        // The store lock is held; the retry thread takes it only with
        // retryMutex_ released.
        std::lock_guard<std::mutex> lock(retryMutex_);
        if (!retryThread_.joinable() && !retryStop_)
            retryThread_ = std::thread(&StatusLogDataBase::RetryHeldRows, this, g_retryIntervalMs.load());
    }
    // The bound keeps a long outage from using up memory. The oldest row gives way to the newest,
    // and the count feeds the report in InsertPending.
    if (pending_.size() >= kMaxPendingRows) {
        pending_.pop_front();
        ++droppedPending_;
    }
    pending_.push_back(row);
}

std::size_t StatusLogDataBase::GetPendingCount()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return pending_.size();
}

// Flags matching rows in the queue, so that InsertRow later writes them with sent = 1 and
// HeldUnsent passes them over. A row already flagged counts as a match too. The caller holds
// mutex_.
bool StatusLogDataBase::MarkPendingSent(const std::function<bool(const StatusLogData&)>& matches)
{
    bool marked = false;
    for (PendingRow& pending : pending_) {
        if (matches(pending.row)) {
            pending.row.sent = true;
            marked = true;
        }
    }
    return marked;
}

bool StatusLogDataBase::UpdateErrorRecordInSent(const TimeStamp& time, const std::string& errorLevel,
                                                const std::string& physicalId, const std::string& errorCode)
{
    std::string sql = "UPDATE " + kTableStatusLog + " SET " + kColStatusSent + " = 1 WHERE " + kColStatusTime +
                      " = ? AND " + kColStatusErrorLevel + " = ? AND " + kColStatusPhysicalId + " = ?";
    // With an empty code the condition is left out, so rows of any code match. The binding below
    // depends on the same test, which keeps placeholders and values equal in number.
    if (!errorCode.empty())
        sql += " AND " + kColStatusErrorCode + " = ?";
    const std::string timeText = time.ToDateTimeString();

    Poco::Mutex::ScopedLock lock(mutex_);
    // A row still held (its insert failed) goes in as sent.
    const bool held = MarkPendingSent([&](const StatusLogData& row) {
        return row.time == timeText && row.errorLevel == errorLevel && row.physicalId == physicalId &&
               (errorCode.empty() || row.errorCode == errorCode);
    });
    const std::string path = GetDatabaseFilePath(time);
    // The existence check comes first so that marking a day without a file does not go on to open
    // one. The result then rests on the queue alone.
    if (!IsExistFile(path) || !InitDataBaseFile(path))
        return held;
    try {
        Statement update(connection_.GetSession());
        update << sql, useRef(timeText), useRef(errorLevel), useRef(physicalId);
        if (!errorCode.empty())
            update, useRef(errorCode);
        // execute returns the number of rows changed: no match in the file gives false unless a
        // held row matched.
        return update.execute() > 0 || held;
    } catch (const std::exception& e) {
        connection_.ReportStatementFailure(path, "UpdateErrorRecordInSent error. ", e);
        return held;
    }
}

// Groups the rows by day, so that each file is opened once and updated in one transaction. A day
// that fails does not stop the others: if the second of two days has no file, the first is still
// committed and the result is false. A row that matches nothing in an existing file does not make
// the result false.
bool StatusLogDataBase::UpdateErrorRecordInSent(const StatusLogDataList& rows)
{
    // An empty errorCode or errorDetail matches any.
    static const std::string kUpdate = "UPDATE " + kTableStatusLog + " SET " + kColStatusSent + " = 1 WHERE " +
                                       kColStatusTime + " = ? AND " + kColStatusErrorLevel + " = ? AND " +
                                       kColStatusPhysicalId + " = ? AND (? = '' OR " + kColStatusErrorCode +
                                       " = ?) AND (? = '' OR " + kColStatusErrorDetail + " = ?)";
    // Parallel lists, one entry per row in each. Poco runs the statement once per position, so the
    // lists must keep equal lengths.
    struct Keys
    {
        std::vector<std::string> times, levels, ids, codes, details;
    };
    bool complete = true;
    std::map<std::string, Keys> byDay;
    for (const StatusLogDataPtr& row : rows) {
        if (!row)
            continue;
        TimeStampPtr time = TimeStamp::TryParseDateTimeString(row->time);
        if (!time) {
            LoggerLog::Warn(kTag, "UpdateErrorRecordInSent time does not parse. [" + row->time + "]");
            complete = false;
            continue;
        }
        Keys& keys = byDay[time->Format("%Y%m%d")];
        keys.times.push_back(time->ToDateTimeString());
        keys.levels.push_back(row->errorLevel);
        keys.ids.push_back(row->physicalId);
        keys.codes.push_back(row->errorCode);
        keys.details.push_back(row->errorDetail);
    }

    // Held rows are compared with the time text as it was passed in, so even a row whose time did
    // not parse above can be marked here.
    Poco::Mutex::ScopedLock lock(mutex_);
    for (const StatusLogDataPtr& sent : rows) {
        if (!sent)
            continue;
        MarkPendingSent([&](const StatusLogData& row) {
            return row.time == sent->time && row.errorLevel == sent->errorLevel && row.physicalId == sent->physicalId &&
                   (sent->errorCode.empty() || row.errorCode == sent->errorCode) &&
                   (sent->errorDetail.empty() || row.errorDetail == sent->errorDetail);
        });
    }
    for (auto& day : byDay) {
        const std::string path = GetDayFilePath(day.first);
        if (!IsExistFile(path) || !InitDataBaseFile(path)) {
            complete = false;
            continue;
        }
        Keys& keys = day.second;
        Poco::Data::Session& session = connection_.GetSession();
        try {
            session.begin();
            Statement update(session);
            // Codes and details are bound twice because each has two placeholders, one for the
            // empty test and one for the comparison. That makes seven bindings in the order of the
            // placeholders.
            update << kUpdate, use(keys.times), use(keys.levels), use(keys.ids), use(keys.codes), use(keys.codes),
                use(keys.details), use(keys.details);
            update.execute();
            session.commit();
        } catch (const std::exception& e) {
            // The transaction is undone before the report, because the report closes the
            // connection of a damaged file.
            connection_.RollbackQuietly();
            connection_.ReportStatementFailure(path, "UpdateErrorRecordInSent error. ", e);
            complete = false;
        }
    }
    return complete;
}

// Marks whole ranges instead of single rows. With contactChanges set it takes the rows whose level
// equals kErrorCode3, otherwise those of the other levels. The test on held rows and the SQL in
// ExecUpdateErrorRecordInSent must keep the same split and the same inclusive bounds.
bool StatusLogDataBase::UpdateErrorRecordsInSent(const TimeStamp& from, const TimeStamp& to, bool contactChanges)
{
    const std::string fromText = from.ToDateTimeString();
    const std::string toText = to.ToDateTimeString();

    Poco::Mutex::ScopedLock lock(mutex_);
    MarkPendingSent([&](const StatusLogData& row) {
        return row.time >= fromText && row.time <= toText && (row.errorLevel == kErrorCode3) == contactChanges;
    });
    bool complete = true;
    for (const std::string& path : ExistingFilePathList(from, to)) {
        if (!InitDataBaseFile(path)) {
            complete = false;
            continue;
        }
        if (!ExecUpdateErrorRecordInSent(fromText, toText, contactChanges)) {
            // Gone when it was damaged: the other days are still marked.
            if (connection_.IsOpen())
                return false;
            complete = false;
        }
    }
    return complete;
}

// Works on whichever file the caller has just opened. True means that the statement ran, even if
// no row matched.
bool StatusLogDataBase::ExecUpdateErrorRecordInSent(const std::string& fromText, const std::string& toText,
                                                    bool contactChanges)
{
    const std::string sql = "UPDATE " + kTableStatusLog + " SET " + kColStatusSent + " = 1 WHERE " + kColStatusTime +
                            " BETWEEN ? AND ? AND " + kColStatusErrorLevel + (contactChanges ? " = ?" : " <> ?");
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        Statement update(connection_.GetSession());
        update << sql, useRef(fromText), useRef(toText), useRef(kErrorCode3);
        update.execute();
        return true;
    } catch (const std::exception& e) {
        // A copy: a damaged file's connection is closed by the report.
        const std::string path = connection_.GetPath();
        connection_.ReportStatementFailure(path, "ExecUpdateErrorRecordInSent error. ", e);
        return false;
    }
}

// Appends up to limit unsent rows, first from the files and then from the queue. With a limit of
// 3, two rows in the files and four held, it takes both file rows and the first held one. A limit
// of 0 reads nothing.
bool StatusLogDataBase::GetUnsentDataFromDateList(const TimeStamp& from, const TimeStamp& to, StatusLogDataList& list,
                                                  std::size_t limit)
{
    LoggerLog::Debug(kTag, "GetUnsentDataFromDateList select:" + kSelectUnsent);
    if (limit == 0)
        return true;
    std::size_t taken = 0;
    Poco::Mutex::ScopedLock lock(mutex_);
    const bool read = SelectRows(from, to, kSelectUnsent, {}, "GetUnsentDataFromDate", [&](const StatusLogData& row) {
        list.push_back(std::make_shared<StatusLogData>(row));
        // Counts the row just added before comparing; false ends the whole read, including the
        // days not yet opened.
        return ++taken < limit;
    });
    // SelectRows wrote what it could; the rest is still held.
    for (const StatusLogDataPtr& row : HeldUnsent(from.ToDateTimeString(), to.ToDateTimeString())) {
        if (taken >= limit)
            break;
        list.push_back(row);
        ++taken;
    }
    return read;
}

bool StatusLogDataBase::GetUnsentDataFromDate(const TimeStamp& from, const TimeStamp& to,
                                              ErrorRecordElementList& list)
{
    // Numbering starts at 1 and moves on only when a record was made, so the numbers in the list
    // have no gaps.
    int x = 1;
    return SelectRows(from, to, kSelectUnsent, {}, "GetUnsentDataFromDate", [&](const StatusLogData& row) {
        if (ErrorRecordElementPtr record = row.ToErrorRecordElement(x)) {
            list.push_back(record);
            ++x;
        }
        return true;
    });
}

bool StatusLogDataBase::GetDataFromDateAndLogLevel(const TimeStamp& from, const TimeStamp& to,
                                                   const std::vector<std::string>& levels,
                                                   std::vector<StatusLogData>& list)
{
    // Without levels there is nothing to match, so the list is left as it is and the call
    // succeeds.
    if (levels.empty())
        return true;
    std::string sql = kSelectColumns + " WHERE " + kColStatusTime + " BETWEEN ? AND ? AND " + kColStatusErrorLevel +
                      " IN (";
    // One placeholder per level, so two levels give "IN (?, ?)". SelectRows binds the values after
    // the two time bounds, and the statement must keep that order.
    for (std::size_t i = 0; i < levels.size(); ++i)
        sql += i == 0 ? "?" : ", ?";
    sql += ")";
    return SelectRows(from, to, sql, levels, "GetDataFromDateAndLogLevel",
                      [&](const StatusLogData& row) {
                          list.push_back(row);
                          return true;
                      });
}

// Shared reader for the range queries: sql must select the columns of kSelectColumns and start its
// placeholders with the two time bounds, followed by one for each entry of extra. Rows go to take
// one at a time, day by day, and take ends the read by returning false, which still counts as
// success. Rows handed over before a failure stay with the caller. take runs with mutex_ held.
bool StatusLogDataBase::SelectRows(const TimeStamp& from, const TimeStamp& to, const std::string& sql,
                                   const std::vector<std::string>& extra, const std::string& operation,
                                   const std::function<bool(const StatusLogData&)>& take)
{
    const std::string fromText = from.ToDateTimeString();
    const std::string toText = to.ToDateTimeString();

    Poco::Mutex::ScopedLock lock(mutex_);
    // Rows held while the store took no writes are read once they are in.
    InsertPending();
    for (const std::string& path : ExistingFilePathList(from, to)) {
        // A day file that does not open is left out (the opening logged it):
        // its rows stay unsent, and the other days still go.
        if (!InitDataBaseFile(path))
            continue;
        try {
            StatusLogData row;
            Statement select(connection_.GetSession());
            // range(0, 1) makes each execute fetch at most one row, so row can be checked and
            // handed on before the next one overwrites it.
            select << sql, useRef(fromText), useRef(toText), into(row.time), into(row.errorLevel),
                into(row.physicalId), into(row.errorCode), into(row.errorDetail), into(row.sent),
                into(row.deviceName), into(row.deviceNumber), range(0, 1);
            for (const std::string& value : extra)
                select, useRef(value);
            while (!select.done()) {
                // Starting from a blank row keeps values of the previous one from lingering.
                row = StatusLogData();
                if (select.execute() == 0)
                    break;
                if (row.time.empty() || row.errorLevel.empty() || row.physicalId.empty())
                    continue;
                if (!TimeStamp::TryParseDateTimeString(row.time)) {
                    LoggerLog::Warn(kTag, "Row time does not parse, row skipped. physicalId[" + row.physicalId +
                                              "] time[" + row.time + "] [" + path + "]");
                    continue;
                }
                if (!take(row))
                    return true;
            }
        } catch (const std::exception& e) {
            // A damaged day is moved aside and the other days are read.
            if (!connection_.ReportStatementFailure(path, operation + " error. ", e))
                return false;
        }
    }
    return true;
}

// The directory and prefix are the ones GetDayFilePath builds names from, so a change to the
// naming has to be made in both places.
void StatusLogDataBase::DeleteOldDatabase()
{
    TimeStampPtr limit = DayDatabasePurger::LimitDaysBeforeToday(kRetentionDays);
    // A clock set ahead would age every file: the recent days and unsent rows stay.
    DayDatabasePurger::DeleteUpTo(FileUtil::GetInstance()->GetStatusLogDirectory(), kFilePrefix, *limit, kTag,
                                  {kRetentionDays, kTableStatusLog, kColStatusSent});
}

std::string StatusLogDataBase::GetDatabaseFilePath(const TimeStamp& time)
{
    return GetDayFilePath(time.Format("%Y%m%d"));
}

// Expects eight digits, year first, and yields names such as the prefix followed by
// "_YYYYMMDD.db".
std::string StatusLogDataBase::GetDayFilePath(const std::string& dayDigits)
{
    return FileUtil::GetInstance()->GetStatusLogDirectory() + "/" + kFilePrefix + "_" + dayDigits + ".db";
}

// Lists the paths for the days of the range whether or not the files exist; no days give an empty
// list. The name pattern repeats that of GetDayFilePath, and the two must stay alike or reads
// would miss written files.
std::vector<std::string> StatusLogDataBase::GetDatabaseFilePathList(const TimeStamp& from, const TimeStamp& to)
{
    std::vector<std::string> paths;
    std::shared_ptr<TimeStampList> days = TimeStamp::GetDayStartList(from, to);
    if (!days || days->empty())
        return paths;
    const std::string directory = FileUtil::GetInstance()->GetStatusLogDirectory();
    for (const TimeStampPtr& day : *days)
        paths.push_back(directory + "/" + kFilePrefix + "_" + day->FormatUtc("%Y%m%d") + ".db");
    return paths;
}

// Range reads and updates go through this list, so a day without a file is passed over instead of
// being opened.
std::vector<std::string> StatusLogDataBase::ExistingFilePathList(const TimeStamp& from, const TimeStamp& to)
{
    std::vector<std::string> paths;
    for (const std::string& path : GetDatabaseFilePathList(from, to)) {
        if (IsPresent(path))
            paths.push_back(path);
    }
    return paths;
}

} // namespace tarn

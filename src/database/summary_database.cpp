#include "database/summary_database.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "database/day_database_purger.h"
#include "database/summary_row_form.h"
#include "log/logger_log.h"

#include <Poco/Data/Statement.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Nullable.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>


namespace tarn {
namespace {

// Inserts the rows with one statement, prepared once and stepped row by row,
// binding the cached texts in place: the flush's time goes to SQLite's own
// work rather than to a copy of each text. A failure throws the library's
// exception, as the library's own statements do. True when each row changed
// the table.
bool InsertRows(Poco::Data::Session& session, const std::string& sql, const std::vector<MeasurementLogDataInfoPtr>& rows)
{
    using Poco::Data::SQLite::Utility;
    sqlite3* db = Utility::dbHandle(session);
    sqlite3_stmt* raw = nullptr;
    int rc = ::sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK)
        Utility::throwException(db, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(raw, &::sqlite3_finalize);
    std::size_t changed = 0;
    for (const MeasurementLogDataInfoPtr& row : rows) {
        int column = 0;
        for (const std::string* text : {&row->commonId, &row->time, &row->physicalId, &row->branchNo, &row->valueId})
            ::sqlite3_bind_text(raw, ++column, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
        ::sqlite3_bind_double(raw, ++column, row->value);
        for (const int number : {row->scale, row->fs, row->deviceId, row->sent})
            ::sqlite3_bind_int(raw, ++column, number);
        rc = ::sqlite3_step(raw);
        if (rc != SQLITE_DONE)
            Utility::throwException(db, rc);
        changed += static_cast<std::size_t>(::sqlite3_changes(db));
        ::sqlite3_reset(raw);
    }
    return changed >= rows.size();
}

using namespace Poco::Data::Keywords;
using Poco::Data::Statement;

const std::string kColumns = kColMeasurementCommonId + ", " + kColMeasurementTime + ", " + kColMeasurementPhysicalId +
                             ", " + kColMeasurementBranchNo + ", " + kColMeasurementValueId + ", " +
                             kColMeasurementValue + ", " + kColMeasurementScale + ", " + kColMeasurementFs + ", " +
                             kColMeasurementDeviceId + ", " + kColMeasurementSent;

const std::string kSelectColumns = "SELECT rowid, " + kColumns + " FROM " + kTableMeasurementLog;

StoreConnection::Settings MakeSettings()
{
    StoreConnection::Settings settings;
    settings.tag = SummaryDatabase::kTag;
    settings.table = kTableMeasurementLog;
    settings.columns = StoreConnection::TableColumns(
        {
            {kColMeasurementCommonId, "VARCHAR(38)"},
            {kColMeasurementTime, "VARCHAR(19)"},
            {kColMeasurementPhysicalId, "VARCHAR(4)"},
            {kColMeasurementBranchNo, "VARCHAR(2)"},
            {kColMeasurementValueId, "VARCHAR(32)"},
            {kColMeasurementValue, "REAL"},
            {kColMeasurementScale, "INTEGER"},
            {kColMeasurementFs, "INTEGER"},
            {kColMeasurementDeviceId, "INTEGER"},
            {kColMeasurementSent, "BOOLEAN DEFAULT 0"},
        },
        {kColMeasurementCommonId, kColMeasurementTime});
    // The unsent rows by time, kept by SQLite on every write (whoever
    // writes): a send reads what is unsent, not the whole day. Older
    // versions read a file with it as before.
    settings.indexes = {"CREATE INDEX IF NOT EXISTS " + kTableMeasurementLog + "_unsent ON " + kTableMeasurementLog +
                        " (" + kColMeasurementTime + ", " + kColMeasurementCommonId + ") WHERE " +
                        kColMeasurementSent + " = 0"};
    settings.reuse = StoreConnection::Reuse::Limited;
    settings.synchronous = "FULL";
    settings.level = StoreConnection::Level::Error;
    settings.openFailureMessage = "InitDataBaseFile error. ";
    return settings;
}

// The value as the six-decimal text "%f" would store it: a scaled value
// such as 0.57 * 100 (56.99999999999999) is kept as 57.
double AsStoredText(double value)
{
    // "%f" of the largest double has 309 integer digits.
    char text[400];
    std::snprintf(text, sizeof(text), "%f", value);
    return std::strtod(text, nullptr);
}

// text for a log line: a NUL byte shown as "\\0".
std::string Printable(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

// "YYYYMMDD" of a "YYYY-MM-DD HH:MM:SS" text.
std::string DayDigits(const std::string& time)
{
    if (time.size() < 10)
        return std::string();
    return time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2);
}

// Steps through a select one row at a time into row. A row whose value is
// NULL (SQLite stores a NaN so; an older file or a restore brings one) makes
// no record: it is stepped over, and once the read is done an unsent one is
// marked sent by its key, with one Warn line for the read, so that it is
// neither sent as 0 nor read as unsent again.
class RowReader
{
public:
    explicit RowReader(Poco::Data::Session& session)
        : session_(session), statement_(std::make_unique<Statement>(session))
    {
    }

    ~RowReader()
    {
        statement_.reset();
        if (!valueless_.rowIds.empty() && std::uncaught_exceptions() == 0)
            MarkValueless();
    }

    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    Statement& Prepare(const std::string& sql)
    {
        *statement_ << sql, into(rowId_), into(row_.commonId), into(row_.time), into(row_.physicalId),
            into(row_.branchNo), into(row_.valueId), into(value_), into(row_.scale), into(row_.fs), into(row_.deviceId),
            into(row_.sent), range(0, 1);
        return *statement_;
    }

    // False when no row is left.
    bool Next()
    {
        for (;;) {
            row_ = MeasurementLogDataInfo();
            rowId_ = 0;
            value_.clear();
            if (statement_->done() || statement_->execute() == 0)
                return false;
            if (!value_.isNull()) {
                row_.value = value_.value();
                return true;
            }
            if (row_.sent == 0) {
                valueless_.rowIds.push_back(rowId_);
                if (valueless_.rowIds.size() == 1) {
                    valueless_.commonId = row_.commonId;
                    valueless_.time = row_.time;
                }
            }
        }
    }

    const MeasurementLogDataInfo& Row() const { return row_; }
    Poco::Int64 RowId() const { return rowId_; }

private:
    void MarkValueless()
    {
        static const std::string kMark = "UPDATE " + kTableMeasurementLog + " SET " + kColMeasurementSent +
                                         " = 1 WHERE rowid = ? AND " + kColMeasurementValue + " IS NULL";
        const std::string rows = "count[" + std::to_string(valueless_.rowIds.size()) + "] first commonId[" +
                                 Printable(valueless_.commonId) + "] time[" + Printable(valueless_.time) + "]";
        try {
            // One transaction: a commit per row waits for the disk each time.
            session_.begin();
            session_ << kMark, use(valueless_.rowIds), now;
            session_.commit();
            LoggerLog::Warn(SummaryDatabase::kTag, "Rows without a value are not sent, marked sent. " + rows);
        } catch (const std::exception& e) {
            if (session_.isTransaction()) {
                try {
                    session_.rollback();
                } catch (const std::exception&) {
                    // SQLite may have rolled it back by itself.
                }
            }
            // Stepped over again at the next read.
            LoggerLog::Warn(SummaryDatabase::kTag, "Rows without a value are not sent, marking failed. " + rows + " [" +
                                                       StoreConnection::ExceptionText(e) + "]");
        }
    }

    Poco::Data::Session& session_;
    std::unique_ptr<Statement> statement_;
    Poco::Int64 rowId_ = 0;
    MeasurementLogDataInfo row_;
    Poco::Nullable<double> value_;
    // By rowid, which finds a row whatever its key holds.
    struct
    {
        std::vector<Poco::Int64> rowIds;
        std::string commonId, time;
    } valueless_;
};

} // namespace

const std::string SummaryDatabase::kTag = "SummaryDatabase";
const std::string SummaryDatabase::kFilePrefix = kTableMeasurementLog;

SummaryDatabase* SummaryDatabase::GetInstance()
{
    return SingletonHolder<SummaryDatabase>::Get();
}

SummaryDatabase::SummaryDatabase() : connection_(MakeSettings()) {}

SummaryDatabase::~SummaryDatabase() = default;

TimeStampPtr SummaryDatabase::Now() const
{
    return TimeStamp::Now();
}

void SummaryDatabase::SetLastWriteTime(const TimeStamp& time)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    lastWriteTime_ = time;
}

std::size_t SummaryDatabase::GetCacheCount()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return cache_.size();
}

bool SummaryDatabase::AddCacheLogData(const TimeStamp& time, const std::string& physicalId,
                                      const std::string& branchNo, const std::string& valueId, int scale, int fs,
                                      int deviceId, double value)
{
    auto row = std::make_shared<MeasurementLogDataInfo>();
    row->commonId = physicalId + branchNo + valueId;
    row->time = time.ToDateTimeString();
    if (!std::isfinite(value)) {
        LoggerLog::Warn(kTag, "AddCacheLogData value is not a finite number. commonId[" + row->commonId + "] time[" +
                                  row->time + "]");
        return false;
    }
    row->physicalId = physicalId;
    row->branchNo = branchNo;
    row->valueId = valueId;
    row->value = AsStoredText(value);
    row->scale = scale;
    row->fs = fs;
    row->deviceId = deviceId;
    row->sent = 0;

    Poco::Mutex::ScopedLock lock(mutex_);
    if (cache_.size() >= kMaxCachedRows) {
        const std::string& dropped = cache_.front()->time;
        if (droppedCount_ == 0 || dropped < droppedFrom_)
            droppedFrom_ = dropped;
        if (droppedCount_ == 0 || dropped > droppedTo_)
            droppedTo_ = dropped;
        ++droppedCount_;
        cache_.pop_front();
    }
    cache_.push_back(row);
    return true;
}

void SummaryDatabase::ReportDroppedRows()
{
    if (droppedCount_ == 0)
        return;
    LoggerLog::Error(kTag, "Write cache full, oldest rows dropped. count[" + std::to_string(droppedCount_) +
                               "] from[" + droppedFrom_ + "] to[" + droppedTo_ + "]");
    droppedCount_ = 0;
}

void SummaryDatabase::StartSummary(const TimeStamp& summaryTime)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    ReportDroppedRows();
    if (!TimeStamp::IsSameDay(lastWriteTime_, summaryTime))
        WriteCacheLogData(summaryTime);
}

void SummaryDatabase::EndSummary(const TimeStamp& summaryTime, bool final)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    ReportDroppedRows();
    std::int64_t intervalMs =
        static_cast<std::int64_t>(LoggerSettingXmlManager::GetInstance()->GetSummaryDBWriteInterval()) * 60000;
    std::int64_t elapsedMs = (*Now() - lastWriteTime_) / 1000;
    // A last write in the future means the clock was set back: waiting for
    // the interval would hold the cache for as long as the clock jumped.
    if (final || elapsedMs >= intervalMs || elapsedMs < 0)
        WriteCacheLogData(summaryTime);
    else
        LoggerLog::Debug(kTag, "EndSummary skip write log. ");
}

bool SummaryDatabase::WriteCacheLogData(const TimeStamp& summaryTime)
{
    // Each row goes to the file of its own day: a row cached before midnight,
    // or a late counter row, belongs to its day whatever the write time.
    std::map<std::string, RowList> byDay;
    for (const MeasurementLogDataInfoPtr& row : cache_)
        byDay[DayDigits(row->time)].push_back(row);

    std::set<std::string> failedDays;
    for (auto& day : byDay) {
        if (!WriteDay(GetDayFilePath(day.first), day.second))
            failedDays.insert(day.first);
    }
    if (!failedDays.empty()) {
        // The committed days leave the cache; the others wait for the next
        // summary, in their order.
        std::deque<MeasurementLogDataInfoPtr> kept;
        for (const MeasurementLogDataInfoPtr& row : cache_) {
            if (failedDays.count(DayDigits(row->time)) != 0)
                kept.push_back(row);
        }
        cache_.swap(kept);
        return false;
    }
    cache_.clear();
    // The rows of the period written again are written.
    if (!rewritable_.empty() && summaryTime.ToDateTimeString() >= rewritable_)
        rewritable_.clear();
    lastWriteTime_ = summaryTime;
    LoggerLog::Info(kTag, "WriteCacheLogData write success.");
    return true;
}

bool SummaryDatabase::WriteDay(const std::string& path, RowList& rows)
{
    static const std::string kReplace =
        "INSERT OR REPLACE INTO " + kTableMeasurementLog + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // The store's own judgement of what it holds, so a clock set back, a
    // restart or a stop cannot make a row lose what it had.
    static const std::string kStored = kTableMeasurementLog + ".";
    static const std::string kKeep =
        "INSERT INTO " + kTableMeasurementLog + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (" +
        kColMeasurementCommonId + ", " + kColMeasurementTime + ") DO UPDATE SET " + kColMeasurementValue +
        " = excluded." + kColMeasurementValue + ", " + kColMeasurementScale + " = excluded." + kColMeasurementScale +
        ", " + kColMeasurementFs + " = excluded." + kColMeasurementFs + ", " + kColMeasurementDeviceId +
        " = excluded." + kColMeasurementDeviceId + ", " + kColMeasurementSent + " = excluded." + kColMeasurementSent +
        " WHERE NOT (excluded.fs = 0 AND excluded.value = 0) AND (" + kStored + "value IS NULL OR (" + kStored +
        "fs = 0 AND " + kStored + "value = 0) OR (substr(" + kStored + "valueId, 3, 1) = '4' AND excluded.fs = " +
        kStored + "fs AND excluded.value > " + kStored + "value))";
    RowList rewrites;
    RowList kept;
    for (const MeasurementLogDataInfoPtr& row : rows) {
        const bool placeholder = row->fs == 0 && row->value == 0;
        const bool counter = row->valueId.size() > 2 && row->valueId[2] == '4';
        if (!rewritable_.empty() && row->time == rewritable_ && !placeholder && !counter)
            rewrites.push_back(row);
        else
            kept.push_back(row);
    }
    // What the file held unsent no longer holds.
    unsent_.Forget(path);
    return connection_.WriteInTransaction(path, "WriteCacheLogData", [&](Poco::Data::Session& session) {
        // One statement each, prepared once and stepped row by row. A row
        // the store keeps changes none.
        if (!rewrites.empty() && !InsertRows(session, kReplace, rewrites))
            return false;
        if (!kept.empty())
            InsertRows(session, kKeep, kept);
        return true;
    });
}

void SummaryDatabase::AllowRewrite(const TimeStamp& label)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    rewritable_ = label.ToDateTimeString();
}

TimeStampPtr SummaryDatabase::GetNewestRowTime()
{
    // Reads make empty day files: a few of the newest are looked at.
    constexpr std::size_t kFilesLookedAt = 4;
    Poco::Mutex::ScopedLock lock(mutex_);
    std::string newest;
    for (const MeasurementLogDataInfoPtr& row : cache_)
        newest = std::max(newest, row->time);
    std::vector<std::string> names;
    if (!ListFolder(FileUtil::GetInstance()->GetSummaryDirectory(), names))
        return TimeStamp::TryParseDateTimeString(newest);
    const std::string prefix = kFilePrefix + "_";
    std::vector<std::string> days;
    for (const std::string& name : names) {
        if (name.size() == prefix.size() + 11 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(prefix.size() + 8, 3, ".db") == 0)
            days.push_back(name.substr(prefix.size(), 8));
    }
    std::sort(days.rbegin(), days.rend());
    std::size_t looked = 0;
    for (const std::string& day : days) {
        if (looked++ == kFilesLookedAt)
            break;
        const std::string path = GetDayFilePath(day);
        if (!connection_.Open(path))
            continue;
        try {
            Poco::Nullable<std::string> latest;
            Statement select(connection_.GetSession());
            select << "SELECT MAX(" + kColMeasurementTime + ") FROM " + kTableMeasurementLog, into(latest), now;
            if (!latest.isNull()) {
                newest = std::max(newest, latest.value());
                break;
            }
        } catch (const std::exception& e) {
            connection_.ReportStatementFailure(path, "GetNewestRowTime read database error. ", e);
        }
    }
    return TimeStamp::TryParseDateTimeString(newest);
}

std::string SummaryDatabase::GetDatabaseFilePath(const TimeStamp& time)
{
    return GetDayFilePath(time.Format("%Y%m%d"));
}

std::string SummaryDatabase::GetDayFilePath(const std::string& dayDigits)
{
    return FileUtil::GetInstance()->GetSummaryDirectory() + "/" + kFilePrefix + "_" + dayDigits + ".db";
}

std::vector<std::string> SummaryDatabase::ExistingDayFiles(const TimeStamp& from, const TimeStamp& to)
{
    std::vector<std::string> paths;
    std::shared_ptr<TimeStampList> days = TimeStamp::GetDayStartList(from, to);
    if (!days || days->empty())
        return paths;
    std::string directory = FileUtil::GetInstance()->GetSummaryDirectory();
    for (const TimeStampPtr& day : *days) {
        std::string path = directory + "/" + kFilePrefix + "_" + day->Format("%Y%m%d") + ".db";
        if (IsPresent(path))
            paths.push_back(path);
    }
    return paths;
}

bool SummaryDatabase::ListFolder(const std::string& directory, std::vector<std::string>& names)
{
    try {
        names = FileUtil::ListDirectory(directory);
        return true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "List database directory failed. [" + directory + "] [" + e.displayText() + "]");
        return false;
    }
}

std::vector<TimeStampPtr> SummaryDatabase::GetDaysWithFile(const TimeStamp& from, const TimeStamp& to)
{
    const std::string directory = FileUtil::GetInstance()->GetSummaryDirectory();
    std::vector<std::string> names;
    if (!ListFolder(directory, names))
        return {};
    const std::string first = from.Format("%Y%m%d");
    const std::string last = to.Format("%Y%m%d");
    const std::string prefix = kFilePrefix + "_";
    const std::string suffix = ".db";
    std::set<std::string> digits;
    for (const std::string& name : names) {
        if (name.size() != prefix.size() + 8 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(prefix.size() + 8, suffix.size(), suffix) != 0)
            continue;
        const std::string day = name.substr(prefix.size(), 8);
        // Eight digits compare as dates.
        if (day >= first && day <= last)
            digits.insert(day);
    }
    std::vector<TimeStampPtr> days;
    for (const std::string& day : digits) {
        TimeStampPtr start = TimeStamp::TryParseCompactString(day + "000000");
        if (start)
            days.push_back(start);
    }
    return days;
}

TimeStampPtr SummaryDatabase::GetSummaryDataFromDateAndNotSent(const TimeStamp& from, const TimeStamp& to,
                                                               const TimeStamp& olderStart, int maxCount,
                                                               SummaryRecordElementList& list)
{
    static const std::string kOperation = "GetSummaryDataFromDateAndNotSent";
    static const std::string kGroups = "SELECT COUNT(*) AS count, " + kColMeasurementTime + " FROM " +
                                       kTableMeasurementLog + " WHERE " + kColMeasurementSent + " = 0 GROUP BY " +
                                       kColMeasurementTime + " ORDER BY " + kColMeasurementTime + " ASC";
    static const std::string kSelect = kSelectColumns + " WHERE " + kColMeasurementSent + " = 0 AND ((" +
                                       kColMeasurementTime + " BETWEEN ? AND ?) OR (" + kColMeasurementTime +
                                       " BETWEEN ? AND ?)) ORDER BY " + kColMeasurementCommonId + " ASC, " +
                                       kColMeasurementTime + " ASC";

    Poco::Mutex::ScopedLock lock(mutex_);
    std::string fromText = from.ToDateTimeString();
    std::string toText = to.ToDateTimeString();
    LoggerLog::Debug(kTag, kOperation + " from[" + fromText + "] to [" + toText + "]");

    auto olderEnd = std::make_shared<TimeStamp>(olderStart);
    std::int64_t taken = 0;
    std::vector<std::string> marked;
    for (const std::string& path : ExistingDayFiles(olderStart, to)) {
        // A day file that does not open is left out (the opening logged it):
        // its rows stay unsent, and the other days still go.
        if (!connection_.Open(path))
            continue;
        try {
            int count = 0;
            std::string time;
            Statement groups(connection_.GetSession());
            groups << kGroups, into(count), into(time), range(0, 1);
            bool mark = false;
            while (!groups.done()) {
                count = 0;
                time.clear();
                if (groups.execute() == 0)
                    break;
                if (count == 0 || time.empty())
                    continue;
                TimeStampPtr groupTime = TimeStamp::TryParseDateTimeString(time);
                if (!groupTime) {
                    LoggerLog::Warn(kTag, kOperation + " time does not parse. [" + time + "] [" + path + "]");
                    continue;
                }
                if (*groupTime >= from) {
                    mark = true;
                } else if (taken < maxCount) {
                    taken += count;
                    olderEnd = groupTime;
                    mark = true;
                }
            }
            if (mark)
                marked.push_back(path);
        } catch (const std::exception& e) {
            if (connection_.ReportStatementFailure(path, kOperation + " read database error. ", e))
                continue;
            return nullptr;
        }
    }

    LoggerLog::Debug(kTag, "Select query [" + kSelect + "]");
    std::string olderStartText = olderStart.ToDateTimeString();
    std::string olderEndText = olderEnd->ToDateTimeString();
    std::size_t appended = 0;
    Clamps clamps;
    for (const std::string& path : marked) {
        if (!connection_.Open(path))
            continue;
        std::vector<MeasurementLogDataInfo> rows;
        try {
            RowReader reader(connection_.GetSession());
            reader.Prepare(kSelect), use(olderStartText), use(olderEndText), use(fromText), use(toText);
            while (reader.Next()) {
                if (!reader.Row().commonId.empty() && !reader.Row().time.empty())
                    rows.push_back(reader.Row());
            }
        } catch (const std::exception& e) {
            if (connection_.ReportStatementFailure(path, kOperation + " read database error. ", e))
                continue;
            return nullptr;
        }
        appended += AppendDayBlock(rows, list, clamps);
    }
    clamps.Report();
    LoggerLog::Debug(kTag, "total count of send data[" + std::to_string(appended) + "]");
    return olderEnd;
}

bool SummaryDatabase::UnsentSources(std::vector<std::string>& paths)
{
    const std::string directory = FileUtil::GetInstance()->GetSummaryDirectory();
    std::vector<std::string> names;
    paths.clear();
    if (!ListFolder(directory, names))
        return false;
    for (const std::string& name : names) {
        if (UnsentFileRecord::IsSourceName(name))
            paths.push_back(directory + "/" + name);
    }
    std::sort(paths.begin(), paths.end());
    return true;
}

void SummaryDatabase::Remember(const std::string& path, Source& source)
{
    static const std::string kMarkValueless = "UPDATE " + kTableMeasurementLog + " SET " + kColMeasurementSent +
                                              " = 1 WHERE " + kColMeasurementSent + " = 0 AND " +
                                              kColMeasurementValue + " IS NULL";
    static const std::string kOldest = "SELECT COUNT(*), IFNULL(MIN(" + kColMeasurementTime + "), '') FROM " +
                                       kTableMeasurementLog + " WHERE " + kColMeasurementSent + " = 0";

    unsent_.Forget(path);
    Poco::Data::Session& session = connection_.GetSession();
    // Through the index: a statement that changes no row writes nothing, so
    // the stat taken below still holds.
    std::size_t valueless = 0;
    {
        Statement mark(session);
        mark << kMarkValueless;
        valueless = mark.execute();
    }
    if (valueless > 0)
        LoggerLog::Warn(kTag, "Rows without a value are not sent, marked sent. count[" + std::to_string(valueless) +
                                  "] [" + path + "]");
    int unsent = 0;
    std::string oldest;
    session << kOldest, into(unsent), into(oldest), now;
    // Both statements are done: the stamp may read the file.
    source.path = path;
    source.unsent = static_cast<std::size_t>(std::max(unsent, 0));
    source.oldest = oldest;
    unsent_.Keep(path, source.unsent, source.oldest);
}

void SummaryDatabase::ProbeSource(const std::string& path, std::size_t maxCount, std::size_t& loaded,
                                  std::vector<Source>& sources)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    std::size_t unsent = 0;
    std::string oldest;
    if (unsent_.Lookup(path, unsent, oldest)) {
        if (unsent > 0) {
            Source known;
            known.path = path;
            known.unsent = unsent;
            known.oldest = oldest;
            sources.push_back(std::move(known));
        }
        return;
    }
    unsent_.Forget(path);
    // The whole file is checked when rows are written into it; here only the
    // unsent rows are read, through their index.
    if (!connection_.Open(path, StoreConnection::Check::Deferred))
        return;
    Source source;
    const bool read = ReadOpenFile(path, maxCount, source);
    LeaveCopy(path);
    if (!read || source.unsent == 0)
        return;
    // Read while open, so that the file is not opened again in this read;
    // beyond one request's rows in all, read again when needed.
    if (loaded + source.rows.size() > maxCount) {
        source.loaded = false;
        source.rows.clear();
    }
    loaded += source.rows.size();
    sources.push_back(std::move(source));
}

bool SummaryDatabase::ReadSource(std::size_t maxCount, Source& source)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!connection_.Open(source.path, StoreConnection::Check::Deferred))
        return false;
    const bool read = ReadOpenFile(source.path, maxCount, source);
    LeaveCopy(source.path);
    return read;
}

bool SummaryDatabase::ReadOpenFile(const std::string& path, std::size_t maxCount, Source& source)
{
    // Only the fields a record is made of: a file whose other columns differ
    // still goes.
    static const std::string kSelect = "SELECT " + kColMeasurementCommonId + ", " + kColMeasurementTime + ", " +
                                       kColMeasurementValue + ", " + kColMeasurementScale + ", " + kColMeasurementFs +
                                       ", " + SummaryRowForm::Fits() + " FROM " + kTableMeasurementLog + " WHERE " +
                                       kColMeasurementSent + " = 0 AND " + kColMeasurementValue +
                                       " IS NOT NULL ORDER BY " + kColMeasurementTime + " ASC, " +
                                       kColMeasurementCommonId + " ASC";

    unsent_.Forget(path);
    source.path = path;
    source.rows.clear();
    source.loaded = false;
    try {
        bool unfit = false;
        {
            MeasurementLogDataInfo row;
            int fits = 0;
            Statement select(connection_.GetSession());
            select << kSelect, into(row.commonId), into(row.time), into(row.value), into(row.scale), into(row.fs),
                into(fits), range(0, 1);
            while (source.rows.size() < maxCount && !select.done()) {
                row = MeasurementLogDataInfo();
                fits = 0;
                if (select.execute() == 0)
                    break;
                if (fits != 0)
                    source.rows.push_back(row);
                else
                    unfit = true;
            }
        }
        // All of the file's at once, so that a file of them is told once.
        if (unfit)
            MarkUnfit(path);
        Remember(path, source);
    } catch (const std::exception& e) {
        source.rows.clear();
        source.unsent = 0;
        PassOver(path, e);
        return false;
    }
    if (unreadable_.erase(path) != 0)
        LoggerLog::Info(kTag, "GetOldestSummaryDataNotSent reads the file again. [" + path + "]");
    source.loaded = true;
    return true;
}

void SummaryDatabase::PassOver(const std::string& path, const std::exception& e)
{
    static const std::string kMessage = "GetOldestSummaryDataNotSent read database error. ";
    // A damaged file is moved aside, and its rows with it; any other failure
    // (a table the read cannot run on, a lock held too long) costs this file
    // alone: its rows wait, told once until it is read again.
    if (StoreConnection::IsDamaged(e) || unreadable_.insert(path).second) {
        connection_.ReportStatementFailure(path, kMessage, e);
        if (StoreConnection::IsDamaged(e))
            unreadable_.erase(path);
        return;
    }
    LoggerLog::Debug(kTag, kMessage + "[" + StoreConnection::ExceptionText(e) + "] [" + path + "]");
}

void SummaryDatabase::MarkUnfit(const std::string& path)
{
    static const std::string kUnfit = " FROM " + kTableMeasurementLog + " WHERE " + kColMeasurementSent + " = 0 AND " +
                                      kColMeasurementValue + " IS NOT NULL AND NOT " + SummaryRowForm::Fits();
    // The first of them names the lot. Marked in place, by what they hold,
    // not by their key: a key that is no text is found by no text.
    static const std::string kFirst = "SELECT CAST(" + kColMeasurementCommonId + " AS TEXT), CAST(" +
                                      kColMeasurementTime + " AS TEXT)" + kUnfit + " ORDER BY " +
                                      kColMeasurementTime + " LIMIT 1";
    static const std::string kMark = "UPDATE " + kTableMeasurementLog + " SET " + kColMeasurementSent + " = 1" +
                                     kUnfit.substr(kUnfit.find(" WHERE "));

    Poco::Data::Session& session = connection_.GetSession();
    std::string commonId;
    std::string time;
    std::size_t marked = 0;
    try {
        session << kFirst, into(commonId), into(time), now;
        session.begin();
        Statement mark(session);
        mark << kMark;
        marked = mark.execute();
        session.commit();
    } catch (const std::exception& e) {
        connection_.RollbackQuietly();
        // Met, and told, again at the next read.
        LoggerLog::Warn(kTag, "Rows not in stored form, marking failed. [" + path + "] [" +
                                  StoreConnection::ExceptionText(e) + "]");
        return;
    }
    if (marked == 0)
        return;
    LoggerLog::Warn(kTag, "Rows not in stored form are not sent, marked sent. count[" + std::to_string(marked) +
                              "] first commonId[" + Printable(commonId) + "] time[" + Printable(time) + "] [" + path +
                              "]");
}

void SummaryDatabase::LeaveCopy(const std::string& path)
{
    // A copy is removed by the purge's bound, or by hand, as a file no one
    // holds: held open, its removal would look like a replacement and be
    // copied aside once more.
    if (path != LineageOf(path) && connection_.GetPath() == path)
        connection_.Close();
}

std::string SummaryDatabase::LineageOf(const std::string& path)
{
    // "measurement_log_YYYYMMDD.db" and any ".replaced-..." behind it.
    static const std::size_t kDayName = kFilePrefix.size() + 1 + 8 + 3;
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, std::min(path.size(), name + kDayName));
}

bool SummaryDatabase::GetOldestSummaryDataNotSent(std::size_t maxCount, UnsentRows& rows)
{
    struct Candidate
    {
        MeasurementLogDataInfo row;
        std::size_t source;
    };
    const auto older = [](const Candidate& a, const Candidate& b) {
        if (a.row.time != b.row.time)
            return a.row.time < b.row.time;
        return a.row.commonId != b.row.commonId ? a.row.commonId < b.row.commonId : a.source < b.source;
    };
    const auto keyOf = [](const MeasurementLogDataInfo& row) { return row.commonId + '\0' + row.time; };

    rows = UnsentRows();
    LoggerLog::Debug(kTag, "GetOldestSummaryDataNotSent max[" + std::to_string(maxCount) + "]");

    // Where the unsent rows lie: each file's count and oldest time, one file
    // per hold of the lock. A file not changed since it was last opened is
    // not opened: what it held then still holds. One that is opened has its
    // oldest rows read at once. An opening may copy aside the rows of a file
    // replaced while open: the folder is listed again until no file is new.
    std::vector<Source> sources;
    std::size_t loaded = 0;
    std::set<std::string> seen;
    std::vector<std::string> paths;
    for (std::size_t next = 0;; ++next) {
        if (next == paths.size()) {
            std::vector<std::string> listed;
            if (!UnsentSources(listed))
                return false;
            for (const std::string& path : listed) {
                if (seen.insert(path).second)
                    paths.push_back(path);
            }
            if (next == paths.size())
                break;
        }
        ProbeSource(paths[next], maxCount, loaded, sources);
    }
    {
        Poco::Mutex::ScopedLock lock(mutex_);
        unsent_.KeepOnly(seen);
        for (auto path = unreadable_.begin(); path != unreadable_.end();)
            path = seen.count(*path) == 0 ? unreadable_.erase(path) : std::next(path);
    }
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        return a.oldest != b.oldest ? a.oldest < b.oldest : a.path < b.path;
    });

    // The oldest rows over all files: a file is read only while its oldest
    // row could still be among them.
    std::vector<Candidate> taken;
    // Each key taken, with the row and the lineage of the file it came from.
    struct Taken
    {
        const MeasurementLogDataInfo* row;
        std::string lineage;
    };
    std::map<std::string, Taken> keys;
    for (std::size_t s = 0; s < sources.size() && maxCount > 0; ++s) {
        if (taken.size() >= maxCount && sources[s].oldest > taken.back().row.time) {
            rows.more = true;
            break;
        }
        // Passed over, its rows wait for a later send.
        if (!sources[s].loaded && !ReadSource(maxCount, sources[s]))
            continue;
        const std::string lineage = LineageOf(sources[s].path);
        for (const MeasurementLogDataInfo& row : sources[s].rows) {
            const auto key = keys.emplace(keyOf(row), Taken{&row, lineage});
            if (!key.second) {
                // The same row in a copy of a day file and in the file that
                // replaced it (or another copy) goes once, and is marked in
                // each (UpdateSummaryDataInSent); any other row of the key
                // goes with a later request.
                if (!IsSameRecord(row, *key.first->second.row) || key.first->second.lineage != lineage)
                    rows.more = true;
                continue;
            }
            taken.push_back({row, s});
        }
        if (sources[s].rows.size() < sources[s].unsent)
            rows.more = true;
        std::stable_sort(taken.begin(), taken.end(), older);
        if (taken.size() > maxCount) {
            for (std::size_t i = maxCount; i < taken.size(); ++i)
                keys.erase(keyOf(taken[i].row));
            taken.resize(maxCount);
            rows.more = true;
        }
    }
    if (maxCount == 0 && !sources.empty())
        rows.more = true;

    // The cloud reads each day's records as one block, by commonId then time,
    // numbered from 1 for each commonId; every time taken is in the stored
    // form, so its first ten characters are its UTC day.
    std::stable_sort(taken.begin(), taken.end(), [](const Candidate& a, const Candidate& b) {
        const int day = a.row.time.compare(0, 10, b.row.time, 0, 10);
        if (day != 0)
            return day < 0;
        return a.row.commonId != b.row.commonId ? a.row.commonId < b.row.commonId : a.row.time < b.row.time;
    });
    int x = 1;
    std::string previousDay;
    std::string previousId;
    Clamps clamps;
    for (const Candidate& candidate : taken) {
        const std::string day = candidate.row.time.substr(0, 10);
        if (day != previousDay || candidate.row.commonId != previousId) {
            previousDay = day;
            previousId = candidate.row.commonId;
            x = 1;
        }
        SummaryRecordElementPtr record = ToSummaryRecordElement(candidate.row, x, clamps);
        if (!record)
            continue;
        rows.records.push_back(record);
        rows.files.push_back(sources[candidate.source].path);
        rows.stored.push_back(candidate.row);
        ++x;
    }
    clamps.Report();
    LoggerLog::Debug(kTag, "total count of send data[" + std::to_string(rows.records.size()) + "]" +
                               (rows.more ? " more left" : ""));
    return true;
}

bool SummaryDatabase::IsSameRecord(const MeasurementLogDataInfo& a, const MeasurementLogDataInfo& b)
{
    return a.commonId == b.commonId && a.time == b.time && a.value == b.value && a.scale == b.scale && a.fs == b.fs;
}

std::size_t SummaryDatabase::AppendDayBlock(std::vector<MeasurementLogDataInfo>& rows, SummaryRecordElementList& list,
                                            Clamps& clamps)
{
    // The cloud reads a day's records as one block, by commonId then time,
    // numbered from 1 for each commonId.
    std::sort(rows.begin(), rows.end(), [](const MeasurementLogDataInfo& a, const MeasurementLogDataInfo& b) {
        return a.commonId != b.commonId ? a.commonId < b.commonId : a.time < b.time;
    });
    std::size_t appended = 0;
    int x = 1;
    std::string previousId;
    for (const MeasurementLogDataInfo& row : rows) {
        if (row.commonId != previousId) {
            previousId = row.commonId;
            x = 1;
        }
        SummaryRecordElementPtr record = ToSummaryRecordElement(row, x, clamps);
        if (!record)
            continue;
        list.push_back(record);
        ++appended;
        ++x;
    }
    return appended;
}

bool SummaryDatabase::SelectSummaryDataFromDate(const TimeStamp& from, const TimeStamp& to,
                                                SummaryRecordElementList& list)
{
    return SelectRange(from, to, std::string(), "SelectSummaryDataFromDate", list);
}

bool SummaryDatabase::SelectSummaryDataFromDateAndCommonId(const TimeStamp& from, const TimeStamp& to,
                                                           const std::string& commonId,
                                                           SummaryRecordElementList& list)
{
    return SelectRange(from, to, commonId, "SelectSummaryDataFromDateAndCommonId", list);
}

bool SummaryDatabase::SelectRange(const TimeStamp& from, const TimeStamp& to, const std::string& commonId,
                                  const std::string& operation, SummaryRecordElementList& list)
{
    std::string sql = kSelectColumns + " WHERE " + kColMeasurementTime + " BETWEEN ? AND ?";
    if (!commonId.empty())
        sql += " AND " + kColMeasurementCommonId + " = ?";
    sql += " ORDER BY " + kColMeasurementCommonId + " ASC, " + kColMeasurementTime + " ASC";

    Poco::Mutex::ScopedLock lock(mutex_);
    std::string fromText = from.ToDateTimeString();
    std::string toText = to.ToDateTimeString();
    int x = 1;
    bool complete = true;
    Clamps clamps;
    for (const std::string& path : ExistingDayFiles(from, to)) {
        // Skipped, as in the unsent read; the caller learns that a day's rows
        // were not read, also when the opening moved the file aside.
        const std::size_t moved = connection_.GetMovedAsideCount();
        if (!connection_.Open(path) || connection_.GetMovedAsideCount() != moved) {
            complete = false;
            continue;
        }
        try {
            RowReader reader(connection_.GetSession());
            Statement& select = reader.Prepare(sql);
            select, use(fromText), use(toText);
            if (!commonId.empty())
                select, useRef(commonId);
            while (reader.Next()) {
                if (reader.Row().time.empty())
                    continue;
                SummaryRecordElementPtr record = ToSummaryRecordElement(reader.Row(), x, clamps);
                if (!record)
                    continue;
                list.push_back(record);
                ++x;
            }
        } catch (const std::exception& e) {
            // A damaged day is moved aside and the other days are read; the
            // caller still learns that a day is missing.
            if (!connection_.ReportStatementFailure(path, operation + " read database error. ", e)) {
                clamps.Report();
                return false;
            }
            complete = false;
        }
    }
    clamps.Report();
    return complete;
}

bool SummaryDatabase::UpdateSummaryDataInSent(const TimeStamp& from, const TimeStamp& to)
{
    static const std::string kUpdate = "UPDATE " + kTableMeasurementLog + " SET " + kColMeasurementSent +
                                       " = 1 WHERE " + kColMeasurementTime + " BETWEEN ? AND ?";

    Poco::Mutex::ScopedLock lock(mutex_);
    LoggerLog::Debug(kTag, "UpdateSummaryDataInSent. [" + kUpdate + "]");
    std::string fromText = from.ToDateTimeString();
    std::string toText = to.ToDateTimeString();
    bool complete = true;
    for (const std::string& path : ExistingDayFiles(from, to)) {
        unsent_.Forget(path);
        if (!connection_.Open(path))
            continue;
        try {
            Statement update(connection_.GetSession());
            update << kUpdate, use(fromText), use(toText);
            update.execute();
        } catch (const std::exception& e) {
            if (!connection_.ReportStatementFailure(path, "UpdateSummaryDataInSent error. ", e))
                return false;
            complete = false;
        }
    }
    return complete;
}

bool SummaryDatabase::UpdateSummaryDataInSent(const UnsentRows& rows)
{
    // The row as it was sent: its key and the stored content the record was
    // made of, still in the record's form. A row rewritten since the read
    // stays unsent; a row marked already is not written again.
    static const std::string kUpdate = "UPDATE " + kTableMeasurementLog + " SET " + kColMeasurementSent +
                                       " = 1 WHERE " + kColMeasurementCommonId + " = ? AND " + kColMeasurementTime +
                                       " = ? AND " + kColMeasurementSent + " = 0 AND " + kColMeasurementValue +
                                       " = ? AND " + kColMeasurementScale + " = ? AND " + kColMeasurementFs +
                                       " = ? AND " + SummaryRowForm::Fits();

    // Each row in every file of its day's lineage: the file it was read from,
    // and the day file and the copies of it replaced while open, which may
    // hold the same row (one such copy may be made by the opening here).
    std::map<std::string, SentKeys> byLineage;
    for (std::size_t i = 0; i < rows.records.size() && i < rows.files.size() && i < rows.stored.size(); ++i) {
        const MeasurementLogDataInfo& row = rows.stored[i];
        SentKeys& keys = byLineage[LineageOf(rows.files[i])];
        keys.commonIds.push_back(row.commonId);
        keys.times.push_back(row.time);
        keys.values.push_back(row.value);
        keys.scales.push_back(row.scale);
        keys.fss.push_back(row.fs);
    }
    if (byLineage.empty())
        return true;

    LoggerLog::Debug(kTag, "UpdateSummaryDataInSent. [" + kUpdate + "]");
    bool complete = true;
    // The files read from first, then the others of their lineage as listed,
    // until no file is new.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < rows.files.size(); ++i) {
        if (seen.insert(rows.files[i]).second)
            paths.push_back(rows.files[i]);
    }
    for (std::size_t next = 0;; ++next) {
        if (next == paths.size()) {
            std::vector<std::string> listed;
            if (!UnsentSources(listed))
                complete = false;
            for (const std::string& path : listed) {
                if (byLineage.count(LineageOf(path)) != 0 && seen.insert(path).second)
                    paths.push_back(path);
            }
            if (next == paths.size())
                break;
        }
        if (!MarkFile(paths[next], byLineage[LineageOf(paths[next])], kUpdate))
            complete = false;
    }
    return complete;
}

bool SummaryDatabase::MarkFile(const std::string& path, SentKeys& keys, const std::string& update)
{
    // One file per hold of the lock: each commit waits for the disk.
    Poco::Mutex::ScopedLock lock(mutex_);
    // A file gone since the read is not made anew; one whose rows the read
    // cannot take holds none that went, nor does one known to hold none
    // unsent.
    std::size_t unsent = 0;
    std::string oldest;
    if (!IsExistFile(path) || unreadable_.count(path) != 0 || (unsent_.Lookup(path, unsent, oldest) && unsent == 0))
        return true;
    if (!connection_.Open(path, StoreConnection::Check::Deferred))
        return false;
    Poco::Data::Session& session = connection_.GetSession();
    try {
        session.begin();
        Statement mark(session);
        mark << update, use(keys.commonIds), use(keys.times), use(keys.values), use(keys.scales), use(keys.fss);
        mark.execute();
        session.commit();
    } catch (const std::exception& e) {
        unsent_.Forget(path);
        connection_.RollbackQuietly();
        connection_.ReportStatementFailure(path, "UpdateSummaryDataInSent error. ", e);
        LeaveCopy(path);
        return false;
    }
    // What is left unsent, while the file is open: the next read need not
    // open it again.
    try {
        Source left;
        Remember(path, left);
    } catch (const std::exception&) {
        // Opened and counted again at the next read.
        unsent_.Forget(path);
    }
    LeaveCopy(path);
    return true;
}

bool SummaryDatabase::HasSummaryData(const TimeStamp& from, const TimeStamp& to)
{
    std::shared_ptr<TimeStampList> days = TimeStamp::GetDayStartList(from, to);
    return days && !days->empty();
}

void SummaryDatabase::DeleteOldDatabase()
{
    TimeStampPtr limit = DayDatabasePurger::LimitDaysBeforeToday(kRetentionDays);
    // A clock set ahead would age every file: the recent days and unsent rows stay.
    DayDatabasePurger::DeleteUpTo(FileUtil::GetInstance()->GetSummaryDirectory(), kFilePrefix, *limit, kTag,
                                  {kRetentionDays, kTableMeasurementLog, kColMeasurementSent});
}

SummaryRecordElementPtr SummaryDatabase::ToSummaryRecordElement(const MeasurementLogDataInfo& row, int x)
{
    Clamps clamps;
    SummaryRecordElementPtr record = ToSummaryRecordElement(row, x, clamps);
    clamps.Report();
    return record;
}

void SummaryDatabase::Clamps::Report() const
{
    if (count == 0)
        return;
    LoggerLog::Warn(kTag, "Value out of the record's range, clamped. " + first +
                              (count > 1 ? " and [" + std::to_string(count - 1) + "] more rows" : std::string()));
}

SummaryRecordElementPtr SummaryDatabase::ToSummaryRecordElement(const MeasurementLogDataInfo& row, int x,
                                                                Clamps& clamps)
{
    TimeStampPtr time = TimeStamp::TryParseDateTimeString(row.time);
    if (!time) {
        LoggerLog::Warn(kTag, "Row time does not parse, row skipped. commonId[" + row.commonId + "] time[" + row.time +
                                  "]");
        return nullptr;
    }
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    double whole = std::trunc(row.value);
    std::int32_t value = 0;
    if (std::isnan(whole) || whole > kMax || whole < kMin) {
        value = std::isnan(whole) ? 0
                : whole > kMax    ? std::numeric_limits<std::int32_t>::max()
                                  : std::numeric_limits<std::int32_t>::min();
        if (clamps.count++ == 0)
            clamps.first = "commonId[" + row.commonId + "] time[" + row.time + "] value[" + std::to_string(row.value) +
                           "]";
    } else {
        value = static_cast<std::int32_t>(whole);
    }
    return std::make_shared<SummaryRecordElement>(value, Poco::format("%02d", row.scale), row.fs, x, row.commonId,
                                                  time);
}

} // namespace tarn

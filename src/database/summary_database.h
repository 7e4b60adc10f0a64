#pragma once

#include "cloud/document/summary_record_element.h"
#include "common/time_stamp.h"
#include "database/database_manager.h"
#include "database/measurement_log_data_info.h"
#include "database/store_connection.h"
#include "database/unsent_file_record.h"

#include <Poco/Mutex.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;

// The measurement log: one SQLite file per UTC day in the Summary folder,
// "measurement_log_YYYYMMDD.db", table "measurement_log". The summaries hand
// their rows to a write cache, which is written at a day change, every
// SummaryDBWriteInterval minutes and at the final summary; each row goes to
// the file of its own day. Reads and updates touch existing day files only
// and tell a failure from an empty result; a day file that does not open is
// skipped (the opening logs it) and is no failure of the read. What goes to
// the cloud next is this store's to say (GetOldestSummaryDataNotSent): the
// unsent rows of every day file, and of the copies of day files replaced
// while open, whatever their time.
//
// One recursive lock serialises everything but HasSummaryData and
// DeleteOldDatabase. The upload's read and marking take it for one file at a
// time, so that the flush and the type-4 entries wait for one file's
// statements, not for a walk over every day.
class SummaryDatabase : public DatabaseManager
{
public:
    static const std::string kTag;        // "SummaryDatabase"
    static const std::string kFilePrefix; // "measurement_log"
    // Day files this many days before today, or older, are deleted at start.
    static constexpr int kRetentionDays = 90;
    // While flushes keep failing the cache keeps at most this many rows; the
    // oldest go first.
    static constexpr std::size_t kMaxCachedRows = 50000;

    static SummaryDatabase* GetInstance();
    ~SummaryDatabase() override;

    // Appends one row to the write cache. False, with a Warn line, for a
    // value that is not finite (it would be stored as NULL or garbage).
    bool AddCacheLogData(const TimeStamp& time, const std::string& physicalId, const std::string& branchNo,
                         const std::string& valueId, int scale, int fs, int deviceId, double value);
    // Writes the cache when the UTC day changed since the last write.
    void StartSummary(const TimeStamp& summaryTime);
    // Writes the cache when final is set, when SummaryDBWriteInterval
    // minutes have passed since the last write, or when the last write lies
    // in the future (the clock was set back).
    void EndSummary(const TimeStamp& summaryTime, bool final);

    // A row the store holds is replaced only by one that holds more of the
    // same period: a placeholder (0, fs 0) never replaces a row, a counter
    // row (item type 4) only a placeholder or a smaller row, any other row
    // only a placeholder. Once, the rows of label may replace what the store
    // holds: logging started again inside the period a stop's summary
    // labelled, and that period's row is written again.
    void AllowRewrite(const TimeStamp& label);
    // The latest row time among the newest day files and the write cache;
    // empty when no row is found.
    TimeStampPtr GetNewestRowTime();

    // Appends the unsent rows of [from, to] and of the older window that
    // starts at olderStart (older groups taken oldest first while fewer than
    // maxCount rows are taken) and returns the older end; an empty pointer
    // when a statement failed in a file (the list may then hold some
    // records).
    TimeStampPtr GetSummaryDataFromDateAndNotSent(const TimeStamp& from, const TimeStamp& to,
                                                  const TimeStamp& olderStart, int maxCount,
                                                  SummaryRecordElementList& list);
    // The rows of one upload: the records, and beside each the file it was
    // read from and the row as stored there (key and content), by which it is
    // marked.
    struct UnsentRows
    {
        SummaryRecordElementList records;
        std::vector<std::string> files;
        std::vector<MeasurementLogDataInfo> stored;
        // Unsent rows were left for a later request.
        bool more = false;
    };
    // The one owner of what goes to the cloud next: the oldest unsent rows
    // of every day file and of every copy of a day file replaced while open,
    // at most maxCount, by time then commonId, whatever their time and
    // whichever file holds them. Only rows that fit the record
    // (SummaryRowForm) go. Rows without a value are marked sent (one
    // statement, one transaction, one Warn line, per file) and never sent;
    // so are the other rows that do not fit, by rowid when a read meets the
    // first of them in a file, all of the file's at once with one Warn line
    // and their count; the rows behind them are read on. A key already taken
    // goes once when another file of its day (the day file, a copy of it)
    // holds the same row (it is marked in each), otherwise it waits for a
    // later request. The records come as one block per UTC day, by commonId
    // then time, x from 1 for each commonId. Only the unsent rows are read,
    // through their index, and a file found without any is not opened again
    // until it changes. A file that does not open, or whose statements fail
    // (a table the read cannot run on), is passed over with one Error line
    // until it is read again, and its rows wait; false only when the folder
    // could not be listed.
    bool GetOldestSummaryDataNotSent(std::size_t maxCount, UnsentRows& rows);
    // Appends the rows of [from, to], numbered 1, 2, ... over the call; false
    // when a day's file could not be read (it did not open, was moved aside
    // as damaged, or a statement failed); the other days are read.
    bool SelectSummaryDataFromDate(const TimeStamp& from, const TimeStamp& to, SummaryRecordElementList& list);
    // The same, only rows of commonId when it is not empty.
    bool SelectSummaryDataFromDateAndCommonId(const TimeStamp& from, const TimeStamp& to,
                                              const std::string& commonId, SummaryRecordElementList& list);
    // Marks every row of [from, to] sent.
    bool UpdateSummaryDataInSent(const TimeStamp& from, const TimeStamp& to);
    // Marks exactly the rows the records were made of (key and stored
    // content, still fitting the record), in the file each was read from and
    // in the other files of its day (the day file, the copies of it replaced
    // while open, one made by this very opening included), so a row written
    // or replaced during an upload stays unsent and one sent from a copy is
    // not sent again from the file that replaced it. One transaction per
    // file, writing only the pages of the rows marked. False when a file
    // could not be marked; the other files are.
    bool UpdateSummaryDataInSent(const UnsentRows& rows);
    // The UTC midnights of the days from from's day to to's day that have a
    // day file, in date order, from one listing of the folder (no day file
    // is opened or made). Empty, with an Error line, when the folder cannot
    // be listed.
    std::vector<TimeStampPtr> GetDaysWithFile(const TimeStamp& from, const TimeStamp& to);
    // True unless to lies on an earlier UTC day than from.
    bool HasSummaryData(const TimeStamp& from, const TimeStamp& to);
    // Deletes the day files (with their -wal and -shm) dated 90 or more days
    // before today.
    void DeleteOldDatabase();

    // The cloud record of a row: the value cut to its integer part (clamped
    // to 32 bits, with a Warn line), scale as two digits. Empty when the
    // row's time does not parse.
    static SummaryRecordElementPtr ToSummaryRecordElement(const MeasurementLogDataInfo& row, int x);

    // The file of the UTC day of time (the Summary folder is created).
    std::string GetDatabaseFilePath(const TimeStamp& time);
    // Rows waiting in the write cache.
    std::size_t GetCacheCount();

protected:
    // The system uses GetInstance; tests build their own objects.
    SummaryDatabase();
    // The clock of the interval flush.
    virtual TimeStampPtr Now() const;
    void SetLastWriteTime(const TimeStamp& time);

private:
    friend class SingletonHolder<SummaryDatabase>;

    using RowList = std::vector<MeasurementLogDataInfoPtr>;

    // The flush; the lock is held by the caller.
    bool WriteCacheLogData(const TimeStamp& summaryTime);
    bool WriteDay(const std::string& path, RowList& rows);
    void ReportDroppedRows();
    std::string GetDayFilePath(const std::string& dayDigits);
    // The existing day files from from's day to to's day, in date order.
    std::vector<std::string> ExistingDayFiles(const TimeStamp& from, const TimeStamp& to);
    // The names in the folder; false, with an Error line, when it cannot be
    // listed.
    static bool ListFolder(const std::string& directory, std::vector<std::string>& names);
    // The files that may hold unsent rows: every day file and every copy of
    // a replaced one, by name. False, with an Error line, when the folder
    // cannot be listed.
    static bool UnsentSources(std::vector<std::string>& paths);
    // Closes the connection when it is on path, a copy of a day file.
    void LeaveCopy(const std::string& path);
    // The day file a file of the folder is, or is a copy of.
    static std::string LineageOf(const std::string& path);
    // The same record: key, value, scale and fs as stored.
    static bool IsSameRecord(const MeasurementLogDataInfo& a, const MeasurementLogDataInfo& b);
    // A file that holds unsent rows: how many, and the oldest time; loaded:
    // its oldest rows that fit the record were read into rows.
    struct Source
    {
        std::string path;
        std::size_t unsent = 0;
        std::string oldest;
        bool loaded = false;
        std::vector<MeasurementLogDataInfo> rows;
    };
    // Appends the file at path to sources when it holds unsent rows: from
    // what was known of it if its stat has not changed since, else opened
    // and read (ReadOpenFile), its rows kept while loaded, the rows kept over
    // the read, stays within maxCount. Under the lock, for this file alone.
    void ProbeSource(const std::string& path, std::size_t maxCount, std::size_t& loaded,
                     std::vector<Source>& sources);
    // Opens source's file and reads it (ReadOpenFile), under the lock.
    bool ReadSource(std::size_t maxCount, Source& source);
    // On the open connection: at most maxCount of the file's oldest unsent
    // rows that fit the record, oldest first; when one that does not fit was
    // met, every such row of the file is marked (MarkUnfit); then Remember.
    // False when the file was passed over (PassOver).
    bool ReadOpenFile(const std::string& path, std::size_t maxCount, Source& source);
    // A failed statement of the unsent read on path: a damaged file moved
    // aside; any other failure told once (one Error line, "DBError") until
    // the file is read again, Debug meanwhile.
    void PassOver(const std::string& path, const std::exception& e);
    // On the open connection: marks sent every unsent row with a value that
    // does not fit the record, one transaction, one Warn line with their
    // count and the first of them; one Warn line when that failed (they are
    // met, and told, again at the next read).
    void MarkUnfit(const std::string& path);
    // On the open connection: marks the rows without a value sent, counts
    // the unsent rows and their oldest time into source and keeps that with
    // the file's stat. Throws when a statement fails.
    void Remember(const std::string& path, Source& source);
    // The rows sent of one day's files, bound as the marking's parameters.
    struct SentKeys
    {
        std::vector<std::string> commonIds, times;
        std::vector<double> values;
        std::vector<int> scales, fss;
    };
    // Runs update with keys on the file at path, under the lock; a file gone,
    // passed over by the read, or known to hold nothing unsent is left alone.
    // False when it could not be marked.
    bool MarkFile(const std::string& path, SentKeys& keys, const std::string& update);
    bool SelectRange(const TimeStamp& from, const TimeStamp& to, const std::string& commonId,
                     const std::string& operation, SummaryRecordElementList& list);
    // Appends the records of one day file's rows as one block: by commonId
    // then time, x from 1 for each commonId. The number appended.
    // The values one read clamped to the record's 32 bits: said in one Warn
    // line a read, with the first of them, so a file of them floods no log.
    struct Clamps
    {
        std::size_t count = 0;
        std::string first;
        void Report() const;
    };
    static SummaryRecordElementPtr ToSummaryRecordElement(const MeasurementLogDataInfo& row, int x, Clamps& clamps);
    static std::size_t AppendDayBlock(std::vector<MeasurementLogDataInfo>& rows, SummaryRecordElementList& list,
                                      Clamps& clamps);

    Poco::Mutex mutex_;
    StoreConnection connection_;
    std::deque<MeasurementLogDataInfoPtr> cache_;
    TimeStamp lastWriteTime_;
    // What each file held unsent when it was last opened.
    UnsentFileRecord unsent_;
    // The files the unsent read passed over since they last read well.
    std::set<std::string> unreadable_;
    // The label whose rows may replace stored ones (AllowRewrite), as stored.
    std::string rewritable_;
    std::size_t droppedCount_ = 0;
    std::string droppedFrom_;
    std::string droppedTo_;
};

} // namespace tarn

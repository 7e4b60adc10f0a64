#pragma once

#include "cloud/document/error_record_element.h"
#include "common/time_stamp.h"
#include "database/database_manager.h"
#include "database/status_log_data.h"
#include "database/store_connection.h"

#include <Poco/Mutex.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;

// The status log: one SQLite file per UTC day in the StatusLog folder,
// "status_log_YYYYMMDD.db", table "status_log" without a key. Each row goes
// into the file of the UTC day of its own time. Inserts create the day's
// file; reads and updates touch existing day files only. Every value is a
// bound parameter.
//
// One recursive lock serialises every operation but DeleteOldDatabase: a
// database failure reports the system error "DBError", whose record is
// inserted here again on the same thread.
class StatusLogDataBase : public DatabaseManager
{
public:
    static const std::string kTag;        // "StatusLogDataInfo"
    static const std::string kFilePrefix; // "status_log"
    // Day files this many days before today, or older, are deleted at start.
    static constexpr int kRetentionDays = 90;
    // Rows held while the store takes no writes; beyond, the oldest go.
    static constexpr std::size_t kMaxPendingRows = 10000;
    // How often held rows are tried again on their own.
    static constexpr long kRetryIntervalMs = 30000;

    static StatusLogDataBase* GetInstance();
    ~StatusLogDataBase() override;

    // Inserts one unsent row; an empty errorCode, errorDetail, deviceName or
    // deviceNumber stays NULL. False without a time, level or physicalId
    // (nothing logged), or when no row was written. A row whose insert
    // failed (a full disk) is held, up to kMaxPendingRows, and inserted
    // before the next insert, at the next read, every kRetryIntervalMs on
    // a thread of the store's own and by WriteHeldRows; the marks sent made
    // meanwhile apply to it, so it goes in as sent when the cloud took it.
    bool InsertStatusLogData(const TimeStamp* time, const std::string& errorLevel, const std::string& physicalId,
                             const std::string& errorCode, const std::string& errorDetail,
                             const std::string& deviceName, const std::string& deviceNumber);

    // Marks sent the rows of that second, level and physicalId, and of the
    // errorCode unless it is empty. True when at least one row changed.
    bool UpdateErrorRecordInSent(const TimeStamp& time, const std::string& errorLevel, const std::string& physicalId,
                                 const std::string& errorCode);
    // The same for each row of the list by its time text, level, physicalId,
    // and its errorCode and errorDetail where they are not empty; one
    // transaction per day file. True when every day file of the list exists
    // and was updated (whether or not a row matched).
    bool UpdateErrorRecordInSent(const StatusLogDataList& rows);
    // Marks sent every row of [from, to] whose level is "3" (contactChanges)
    // or is not "3". False when a day file failed; the others are still
    // marked.
    bool UpdateErrorRecordsInSent(const TimeStamp& from, const TimeStamp& to, bool contactChanges);

    // The reads append the unsent rows of [from, to] (in day and time order),
    // or the rows of the given levels, skipping rows without time, level or
    // physicalId and rows whose time does not parse. A day file that does
    // not open is skipped (the opening logs it). False when a statement
    // failed in a file; the rows appended before stay. The list form takes
    // at most limit rows, the oldest first, and after the files' rows the
    // unsent rows held of the range: a row the store could not take still
    // goes to the cloud.
    bool GetUnsentDataFromDateList(const TimeStamp& from, const TimeStamp& to, StatusLogDataList& list,
                                   std::size_t limit = SIZE_MAX);
    // Their cloud records, numbered 1, 2, ... over the call.
    bool GetUnsentDataFromDate(const TimeStamp& from, const TimeStamp& to, ErrorRecordElementList& list);
    // No level codes select nothing.
    bool GetDataFromDateAndLogLevel(const TimeStamp& from, const TimeStamp& to, const std::vector<std::string>& levels,
                                    std::vector<StatusLogData>& list);

    // Deletes the day files dated 90 or more days before today.
    void DeleteOldDatabase();

    // The file of the UTC day of time (the StatusLog folder is created).
    std::string GetDatabaseFilePath(const TimeStamp& time);
    // The files of every UTC day from from's day to to's day, in date order;
    // empty when to lies on an earlier day.
    std::vector<std::string> GetDatabaseFilePathList(const TimeStamp& from, const TimeStamp& to);
    // The rows held, not yet in a file.
    std::size_t GetPendingCount();
    // Hands the rows held at the stop (GetHeldUnsentRows) to the cloud; it
    // marks those the cloud took with UpdateErrorRecordInSent and returns
    // when done or out of time. Called without the store's lock.
    using HeldRowSender = std::function<void()>;
    // Copies of the held rows not yet marked sent, oldest first.
    StatusLogDataList GetHeldUnsentRows();
    // Installs the sender of WriteHeldRows; an empty one uninstalls.
    void SetHeldRowSender(HeldRowSender sender);
    // Inserts the held rows now (logging stops); true when none is left.
    // The unsent rows still held then go to the sender; one Error line
    // gives the count of those neither written nor sent, or a Warn line the
    // count of those only the cloud has.
    bool WriteHeldRows();

    // Test seam: the period of the retry of held rows for stores whose
    // retry starts from now on (0 or less: kRetryIntervalMs).
    static void SetRetryIntervalForTest(long milliseconds);

protected:
    // The system uses GetInstance; tests build their own objects.
    StatusLogDataBase();

private:
    friend class SingletonHolder<StatusLogDataBase>;

    struct PendingRow
    {
        StatusLogData row;
        std::string path;
    };

    // Opens or reuses the connection on path.
    bool InitDataBaseFile(const std::string& path);
    // The insert of one row into its file; false when it did not go in.
    bool InsertRow(const PendingRow& row);
    // Inserts the held rows, oldest first, up to the first that fails; true
    // when none is left.
    bool InsertPending();
    void Hold(const PendingRow& row);
    // The retry thread: held rows tried every interval until the store goes.
    void RetryHeldRows(long intervalMs);
    // Copies of the unsent rows held whose time lies in [fromText, toText].
    StatusLogDataList HeldUnsent(const std::string& fromText, const std::string& toText) const;
    // Marks sent the held rows that match; true when one did.
    bool MarkPendingSent(const std::function<bool(const StatusLogData&)>& matches);
    // The range mark on the open connection; false when the library failed.
    bool ExecUpdateErrorRecordInSent(const std::string& fromText, const std::string& toText, bool contactChanges);
    // Runs the select over the existing day files of [from, to], handing each
    // row that passes the filter to take, until take returns false.
    bool SelectRows(const TimeStamp& from, const TimeStamp& to, const std::string& sql,
                    const std::vector<std::string>& extra, const std::string& operation,
                    const std::function<bool(const StatusLogData&)>& take);
    std::vector<std::string> ExistingFilePathList(const TimeStamp& from, const TimeStamp& to);
    std::string GetDayFilePath(const std::string& dayDigits);

    Poco::Mutex mutex_;
    StoreConnection connection_;
    std::deque<PendingRow> pending_;
    HeldRowSender heldRowSender_;
    bool insertingPending_ = false;
    std::size_t droppedPending_ = 0;

    // The retry of held rows; started by the first row held.
    std::mutex retryMutex_;
    std::condition_variable retryWake_;
    bool retryStop_ = false;
    std::thread retryThread_;
};

} // namespace tarn

#pragma once

#include "database/side_file_judge.h"

#include <Poco/Data/Session.h>

#include <sys/types.h>

#include <exception>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

// The one connection of a SQLite store and the rules every store shares:
// opening and reuse, the pragmas and the table statement of each opening, a
// damaged file moved aside, and the failure report (the system error
// "DBError" and one line under the store's tag). Creating one registers the
// SQLite connector; destroying it closes the connection and unregisters it.
//
// Before each use (each Open, reuse included) it looks whether the file at
// the path is still the file under the connection, and has its SideFileJudge
// decide on any journal beside it: SQLite rolls any hot journal into the
// file at the next statement, whoever wrote it, so this is the one place
// that decides which journal SQLite may see.
//
// A path that cannot be used (a folder in place of the file, a file that
// takes no writes) gives one Error line when it becomes unusable and one
// Info line when it opens again; the failures in between log at Debug
// (unless the settings ask for a line at every failure).
//
// Not locked: the owning store serialises the calls.
class StoreConnection
{
public:
    // When an open connection is used again instead of opening the file anew.
    enum class Reuse {
        // Same path, and at most 11 reuses after an opening.
        Limited,
        // Same path, any number of times.
        SamePath,
        // Any open connection, whatever its path.
        AnyPath,
    };

    enum class Level { Error, Fatal };

    struct Settings
    {
        std::string tag;
        std::string table;
        // The column definitions and key between the table statement's
        // parentheses.
        std::string columns;
        Reuse reuse = Reuse::Limited;
        // "FULL" where a commit must be final, "NORMAL" where a lost last
        // row does no harm.
        std::string synchronous = "FULL";
        Level level = Level::Error;
        // The opening's failure line, before the bracketed library text.
        std::string openFailureMessage = "InitDataBaseFile error. ";
        // A path that cannot be used gives one line per episode (see
        // above); false: one at every failure.
        bool oneLinePerEpisode = true;
        // "CREATE INDEX IF NOT EXISTS ..." statements run after the table
        // statement at each opening. An index only speeds reads: one that
        // cannot be made gives one Warn line per path in the run, and the
        // opening goes on.
        std::vector<std::string> indexes;
        // The column of each row's stored time in a day file ("YYYY-MM-DD
        // HH:MM:SS"): a journal whose copy gains another day's rows is
        // another file's. Empty where the file has no day.
        std::string timeColumn;
    };

    // Whether an opening runs the check of a file's first opening in the
    // run (see Open).
    enum class Check {
        AtFirstOpening,
        // Not now: the file stays unchecked until an opening that asks for
        // the check. A journal rolled in is still checked after.
        Deferred,
    };

    // Above this many reuses a Limited connection is opened anew.
    static constexpr int kMaxReuse = 10;
    // Seconds; the connector also waits this long for a locked file, and
    // keeps trying this long to open a file that does not open.
    static constexpr int kLoginTimeout = 60;
    // The page cache each connection keeps between transactions, in KiB.
    // The files sit in the system's own file cache, so a small cache costs
    // little; SQLite's own bound (2,000 KiB a connection) would let a held
    // connection's memory grow with the day file for most of a day.
    static constexpr int kCacheKiB = 64;
    // What a transaction may hold (SQLite's own bound): no transaction
    // writes its changed pages to the file before its commit until they
    // exceed it (each such spill is one more journal sync and more writes
    // on the card), and WriteInTransaction's get a page cache this large for
    // their length, given back down to kCacheKiB at their end.
    static constexpr int kTransactionCacheKiB = 2000;

    explicit StoreConnection(Settings settings);
    virtual ~StoreConnection();

    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Makes sure a connection on path is open, reusing or replacing the open
    // one by the reuse rule. A connection whose file is no longer the file
    // at its path (renamed, replaced, deleted) is closed, with one Error
    // line naming it, and the path opened again; when no name of the old
    // file is left, its rows are copied aside first. A journal (or write-
    // ahead log) beside the file is judged before SQLite rolls it in
    // (SideFileJudge); one judged another's is set aside, with one Error
    // line naming it, and the file is used as it stands. An opening runs the pragmas and the table
    // statement; when they fail the connection is closed again, so the next
    // call opens anew. A file that is not a database, or is damaged, is
    // moved aside and a fresh file opened in its place; at the first opening
    // of a file in the run, and whenever a journal lies beside it, damaged
    // includes failing SQLite's quick check or holding another store's
    // table (unless check defers it; an open connection on a file not yet
    // checked is opened anew when the check is asked). A file that plainly
    // cannot be opened (a folder, no permission) fails at once. False, after
    // the failure report (one Error line naming the file), when no
    // connection could be made ready.
    bool Open(const std::string& path, Check check = Check::AtFirstOpening);

    bool IsOpen() const { return session_ != nullptr; }
    // The open connection; only valid after Open gave true.
    Poco::Data::Session& GetSession() { return *session_; }
    const std::string& GetPath() const { return path_; }
    // How many files were moved aside so far, the openings' included.
    std::size_t GetMovedAsideCount() const { return movedAside_; }
    const std::string& GetTag() const { return settings_.tag; }
    const std::string& GetTable() const { return settings_.table; }
    void Close();

    // Reports "DBError" and logs message at the store's level under its tag.
    void ReportFailure(const std::string& message);

    // The failure of a write on the file at path: message + "[" + library
    // text + "]". When the file takes no writes (read-only, immutable) the
    // connection is closed and the path counts as unusable (one line per
    // episode, see above); any other failure is reported as ReportFailure
    // does.
    void ReportWriteFailure(const std::string& path, const std::string& message, const std::exception& e);

    // After a failed statement on path: when the exception says the file is
    // damaged or not a database, closes the connection and moves the file
    // (with its side files) aside under a name no store opens, with an Error
    // line; when the file under the connection is no longer the file at
    // path, closes it as Open does. True when it did either; the caller may
    // then retry once on a fresh connection.
    bool PrepareRetry(const std::string& path, const std::exception& e);

    // The failure of a statement on the file at path: message + "[" + library
    // text + "] ". A damaged file is closed and moved aside (with its side
    // files), and the one Error line (with "DBError") names it and where it
    // went; true then, and the caller goes on with its other files. Any other
    // failure is reported naming the file, and gives false.
    bool ReportStatementFailure(const std::string& path, const std::string& message, const std::exception& e);

    // Opens path and runs write in one transaction. write returns false when
    // a statement changed no row: everything is rolled back with the Error
    // line "<operation> write database error. " (no system error). A library
    // failure rolls back and is reported as "<operation> write database
    // error. [text]"; a damaged file is moved aside and write run once more
    // on a fresh file. True once committed.
    bool WriteInTransaction(const std::string& path, const std::string& operation,
                            const std::function<bool(Poco::Data::Session&)>& write);

    // Rolls back an open transaction; SQLite may already have rolled it back
    // by itself (a full disk does), which is not an error.
    void RollbackQuietly();

    // The text between the table statement's parentheses: each column name
    // and type followed by a comma, then " PRIMARY KEY( " and the key
    // columns (none: no key).
    static std::string TableColumns(const std::vector<std::pair<std::string, std::string>>& columns,
                                    const std::vector<std::string>& key);

    // The library's display text, or what() of any other exception.
    static std::string ExceptionText(const std::exception& e);
    static bool IsDamaged(const std::exception& e);

    // Test seams. The login and the busy time-out in seconds for
    // connections opened from now on (negative: kLoginTimeout again); a
    // function run on every fresh connection before its pragmas and table
    // statement (empty: none).
    static void SetLoginTimeoutForTest(int seconds);
    static void SetBusyTimeoutForTest(int seconds);
    static void SetOpenHookForTest(std::function<void(Poco::Data::Session&)> hook);

private:
    // The page cache of the open connection from now on; a smaller one
    // frees the pages no statement holds.
    void SetCacheKiB(int kib);
    // Opens path and runs the statements of an opening; throws on failure.
    void OpenFresh(const std::string& path, Check check);
    // Makes the settings' indexes; a failure is no failure of the opening.
    void MakeIndexes(const std::string& path);
    // Throws a damaged-file exception when SQLite's quick check fails or the
    // file holds a table other than the store's own.
    void CheckFile();
    // True when a connection is open and the file at its path is another
    // file than the one under it, or none.
    bool FileLeftPath() const;
    // Closes a connection whose file left its path, with the Error line.
    void CloseLeftFile();
    // SQLite's rollback hook: the file under the connection is no longer
    // held.
    static void RolledBack(void* connection);
    // One line for a path that cannot be used, at the first failure of an
    // episode; Debug after that.
    void ReportUnusable(const std::string& path, const std::string& message);
    // The rows of the open connection copied into a new file beside path;
    // its name, or empty (with an Error line) when that failed.
    std::string CopyAside(const std::string& path);
    // The name the file (and its side files) went to; empty, with an Error
    // line, when it could not be moved.
    std::string MoveAside(const std::string& path);
    // When e tells of a damaged file: closed and moved aside, and the name it
    // went to; empty otherwise or when it could not be moved.
    std::string MoveAsideWhenDamaged(const std::string& path, const std::exception& e);

    Settings settings_;
    std::unique_ptr<Poco::Data::Session> session_;
    std::string path_;
    int useCount_ = 0;
    std::size_t movedAside_ = 0;
    // The files checked in this run.
    std::set<std::string> checked_;
    // The files whose index could not be made in this run (told once).
    std::set<std::string> unindexed_;
    // Which side files beside the files SQLite may roll in.
    SideFileJudge judge_;
    // The path of an unusable episode; empty when none goes on.
    std::string unusable_;
    // The file under the open connection, as it was at the path when opened.
    bool identified_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace tarn

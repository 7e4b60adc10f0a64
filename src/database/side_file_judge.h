#pragma once

#include <Poco/Data/Session.h>

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace tarn {

// Decides which side file beside a store's file SQLite may roll in: SQLite
// rolls any hot journal (or write-ahead log) into the file at the next
// statement, whoever wrote it. The logger is the files' one writer: a hot
// journal that appears beside a file it holds (seen without one in this run,
// with none of its own transactions there failed since) is another's. Any
// other is read whole, as SQLite plays it back, and rolled into a copy of
// the file first; the copy must pass SQLite's full integrity check, hold the
// store's table alone, and, in a day file, gain no row of another day (a
// day file holds its own day's rows and the first hour after it, where the
// longest summary period that closes the day is labelled). A side file
// that fails is set aside under a name no store opens, with one Error line,
// and the file is used as it stands. A side file is judged once (by its
// device, inode, size and modification time), so one that stays costs a
// stat per use, not a copy.
//
// Not locked: the owning connection's store serialises the calls.
class SideFileJudge
{
public:
    // Reports one failure line (with the system error) under the store's
    // tag.
    using Report = std::function<void(const std::string&)>;

    // timeColumn: the column that holds each row's time as stored
    // ("YYYY-MM-DD HH:MM:SS") in a day file; empty where files have no day.
    SideFileJudge(std::string tag, std::string table, std::string timeColumn, Report report);

    // Sets aside each side file beside path that cannot be the file's own;
    // one Error line each. True when a journal that SQLite rolls in stays
    // beside the file. With none left, the file is held.
    bool Judge(const std::string& path);

    // The file is seen without a hot journal (opened, or its own commit).
    void Hold(const std::string& path) { held_.insert(path); }
    // A rollback of the logger's own may leave its journal beside the file.
    void Release(const std::string& path) { held_.erase(path); }

    // What fails SQLite's check (quick_check or integrity_check) on the file
    // of session, or its holding a table other than table; empty when it is
    // sound.
    static std::string FileFault(Poco::Data::Session& session, const std::string& table, bool full);

    // base, or base with "-1", "-2", ... when a file of that name is there.
    static std::string UnusedName(const std::string& base);
    // Holds what the files set aside beside path take to their bound.
    static void BoundAside(const std::string& path, const std::string& tag);

private:
    // What a side file is, as last judged.
    struct SideIdentity
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified = {};
        // Left for SQLite to roll in (or not set aside).
        bool hot = false;
        bool operator==(const SideIdentity& other) const;
    };
    enum class JournalState {
        Hot,
        // SQLite leaves the file as it is and removes it.
        NotHot,
        // SQLite's rollback of it leaves the file as it is.
        Unchanged,
    };
    // The fault of the journal side of path for being path's own, read
    // whole as SQLite plays it back; empty when it can be. state tells
    // whether SQLite's rollback of it would change the file.
    std::string JournalFault(const std::string& path, const std::string& side, JournalState& state) const;
    // The fault of a copy of path with its side file rolled in; empty when
    // the copy is sound, or when it could not be made (a Warn line).
    std::string CopyFault(const std::string& path, const std::string& side);
    // The rows of the copy that lie outside the day of path, by day, against
    // those of the file as it stands (read from a copy of it alone): the
    // first day the rolled-in copy holds more rows of; empty when none, or
    // when path is not a day file.
    std::string RowsFault(const std::string& path, Poco::Data::Session& rolled, const std::string& alone) const;

    std::string tag_;
    std::string table_;
    std::string timeColumn_;
    Report report_;
    // The side files judged, by path, as they were then.
    std::map<std::string, SideIdentity> judged_;
    // The files held: seen without a hot journal in this run, with no
    // rollback of the logger's own there since.
    std::set<std::string> held_;
};

} // namespace tarn

#pragma once

#include <Poco/Data/Session.h>

#include <sys/types.h>

#include <cstdint>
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
// with none of its own transactions there failed since) is another's. At a
// start a journal is set aside only on evidence that cannot be wrong for
// the file's own: its page size, or its copy of page 1 (which SQLite plays
// back) carrying another identity than the file's header. Each file gets a
// random identity when the store makes it, and no transaction changes it.
// A journal cut before it held page 1 tells nothing, nor one of an older
// copy of the same file, nor one between two files made before files got an
// identity (both carry 0): those are rolled in, as SQLite does. A side file
// set aside goes under a name no store opens, with one Error line. A side
// file is judged once (by its device, inode, size and modification time),
// so one that stays costs a stat per use.
//
// Not locked: the owning connection's store serialises the calls.
class SideFileJudge
{
public:
    // Reports one failure line (with the system error) under the store's
    // tag.
    using Report = std::function<void(const std::string&)>;

    SideFileJudge(std::string tag, Report report);

    // Sets aside each side file beside path that cannot be the file's own;
    // one Error line each. True when it judged a side file that SQLite
    // rolls in (left for it, or set aside): the file is then checked whole
    // before use. With none left, the file is held.
    bool Judge(const std::string& path);

    // The file is seen without a hot journal (opened, or its own commit).
    void Hold(const std::string& path) { held_.insert(path); }
    // A rollback of the logger's own may leave its journal beside the file.
    void Release(const std::string& path) { held_.erase(path); }

    // What fails SQLite's check (quick_check or integrity_check) on the file
    // of session, or its holding a table other than table; empty when it is
    // sound.
    static std::string FileFault(Poco::Data::Session& session, const std::string& table, bool full);

    // A random identity for a file the store makes, never 0; written as the
    // header's application_id before the file's first table.
    static std::int32_t NewIdentity();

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
    // The fault of the journal side of path for being path's own; empty
    // when it can be. hot: whether SQLite rolls it in.
    std::string JournalFault(const std::string& path, const std::string& side, bool& hot) const;

    std::string tag_;
    Report report_;
    // The side files judged, by path, as they were then.
    std::map<std::string, SideIdentity> judged_;
    // The files held: seen without a hot journal in this run, with no
    // rollback of the logger's own there since.
    std::set<std::string> held_;
};

} // namespace tarn

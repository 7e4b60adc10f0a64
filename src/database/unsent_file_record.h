#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tarn {

// The summary store's record of what each file of the Summary folder held
// unsent when it was last opened (how many rows, the oldest time), with what
// its stat said then: a file is not opened again to learn it until the stat
// changes. Every write of the store's own drops the file's entry or renews
// it; another process's write changes the stat.
//
// Not locked: the store serialises the calls.
class UnsentFileRecord
{
public:
    // True, with what it held, when path is known and its stat has not
    // changed since.
    bool Lookup(const std::string& path, std::size_t& unsent, std::string& oldest) const;
    // Keeps what path holds now, with its stat taken now (after the
    // statements that counted it are done).
    void Keep(const std::string& path, std::size_t unsent, const std::string& oldest);
    void Forget(const std::string& path) { known_.erase(path); }
    // Forgets every file but those of paths.
    void KeepOnly(const std::set<std::string>& paths);

    // A day file, "measurement_log_YYYYMMDD.db", or the copy of one replaced
    // while open, that name + ".replaced-" + a UTC time (and "-N" when
    // taken); not their side files ("-journal") nor a file moved aside as
    // damaged.
    static bool IsSourceName(const std::string& name);

private:
    // What stat tells of a file; a write or a replacement changes it.
    struct FileStamp
    {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;
        bool operator==(const FileStamp& other) const;
        // False while a write could still come within the clock tick of
        // the last one (a file system may count whole seconds, or two),
        // leaving stat as it is.
        bool Settled() const;
    };
    // False when there is no file.
    static bool StampOf(const std::string& path, FileStamp& stamp);

    struct Known
    {
        // Taken after what was counted; trusted only if settled then.
        FileStamp stamp;
        bool settled = false;
        std::size_t unsent = 0;
        std::string oldest;
    };
    std::map<std::string, Known> known_;
};

} // namespace tarn

#include "database/unsent_file_record.h"

#include "common/constants.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <cstdlib>
#include <iterator>

namespace tarn {

bool UnsentFileRecord::Lookup(const std::string& path, std::size_t& unsent, std::string& oldest) const
{
    const auto known = known_.find(path);
    FileStamp stamp;
    if (known == known_.end() || !known->second.settled || !StampOf(path, stamp) || !(stamp == known->second.stamp))
        return false;
    unsent = known->second.unsent;
    oldest = known->second.oldest;
    return true;
}

void UnsentFileRecord::Keep(const std::string& path, std::size_t unsent, const std::string& oldest)
{
    known_.erase(path);
    FileStamp stamp;
    if (StampOf(path, stamp))
        known_[path] = {stamp, stamp.Settled(), unsent, oldest};
}

void UnsentFileRecord::KeepOnly(const std::set<std::string>& paths)
{
    for (auto known = known_.begin(); known != known_.end();)
        known = paths.count(known->first) == 0 ? known_.erase(known) : std::next(known);
}

bool UnsentFileRecord::IsSourceName(const std::string& name)
{
    static const std::string prefix = kTableMeasurementLog + "_";
    static const std::string suffix = ".db";
    static const std::string replaced = ".replaced-";
    const std::size_t day = prefix.size();
    const std::size_t end = day + 8 + suffix.size();
    if (name.size() < end || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(day + 8, suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = day; i < day + 8; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    // A copy may itself have been replaced while open.
    for (std::size_t at = end; at < name.size();) {
        if (name.compare(at, replaced.size(), replaced) != 0)
            return false;
        at += replaced.size();
        const std::size_t digits = at;
        while (at < name.size() && ((name[at] >= '0' && name[at] <= '9') || name[at] == '-'))
            ++at;
        if (at == digits)
            return false;
    }
    return true;
}

bool UnsentFileRecord::FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
           changed == other.changed;
}

bool UnsentFileRecord::FileStamp::Settled() const
{
    constexpr std::int64_t kTick = 2000000000;
    // The clock that stamps the files is the kernel's: read it without a
    // library in between, so that a clock replaced for the process does not
    // judge the stamps.
    struct timespec clock;
    if (::syscall(SYS_clock_gettime, CLOCK_REALTIME, &clock) != 0)
        return false;
    const std::int64_t now = static_cast<std::int64_t>(clock.tv_sec) * 1000000000 + clock.tv_nsec;
    // Only a stamp within a tick of the clock can stay as it is over a write:
    // one ahead of the clock (the clock was set back since) changes at the
    // next write as surely as an old one.
    return std::llabs(now - modified) >= kTick && std::llabs(now - changed) >= kTick;
}

bool UnsentFileRecord::StampOf(const std::string& path, FileStamp& stamp)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return true;
}

} // namespace tarn

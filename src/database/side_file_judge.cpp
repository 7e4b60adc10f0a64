#include "database/side_file_judge.h"

#include "common/file_util.h"
#include "common/time_stamp.h"
#include "database/day_database_purger.h"
#include "log/logger_log.h"

#include <Poco/Data/Session.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;

// A journal set aside that was not the file's own.
const char* const kForeignInfix = ".foreign-";
// The side files whose pages SQLite writes into the file at its next
// statement.
const char* const kRolledInFiles[] = {"-journal", "-wal"};

// The rollback journal's header, after its magic: the page records, the
// nonce of their checksums, the page count before the transaction, the
// sector and page sizes, big-endian.
const unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::size_t kJournalHeaderSize = 28;
constexpr std::size_t kDatabaseHeaderSize = 100;
// "SQLite format 3" and its NUL.
const char kDatabaseMagic[] = "SQLite format 3";
// The header's application_id: the identity the store gives each file.
constexpr std::size_t kIdentityOffset = 68;
// SQLite never writes the page that holds the lock byte at 1 GiB.
constexpr std::uint64_t kLockBytePageOffset = 0x40000000;

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

bool PowerOfTwoBetween(std::uint32_t value, std::uint32_t low, std::uint32_t high)
{
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

// Reads size bytes at offset; false when fewer are there.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& bytes)
{
    bytes.assign(size, 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A file descriptor closed when it goes.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// What SQLite's rollback of a hot journal writes into the file: the file cut
// back (or out) to the page count the transaction started from, and the
// copies of pages it plays back.
struct Journal
{
    std::uint32_t originalPages = 0;
    std::uint32_t pageSize = 0;
    // The offset in the journal of each copy played back, by page number.
    std::map<std::uint32_t, std::uint64_t> copies;
};

enum class JournalRead { Read, NotHot, Unreadable };

// Reads the journal whole, as SQLite plays it back: one segment after each
// sync, each with its own header (the first one's page count and sizes hold
// for all), its records counted by the header (all ones: as many as the file
// holds; 0: none, as in the segment written after the last sync) up to the
// first that is cut short or fails its checksum. NotHot: a journal SQLite
// leaves the file alone with (empty, a zeroed first byte, not a journal's
// magic or sizes).
JournalRead ReadJournal(const std::string& file, Journal& journal)
{
    const ReadOnlyFile fd(file);
    struct stat info;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0)
        return JournalRead::Unreadable;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    std::vector<unsigned char> header;
    if (size == 0 || !ReadAt(fd.Get(), 0, 1, header) || header[0] == 0)
        return JournalRead::NotHot;
    if (!ReadAt(fd.Get(), 0, kJournalHeaderSize, header) ||
        !std::equal(std::begin(kJournalMagic), std::end(kJournalMagic), header.begin()))
        return JournalRead::NotHot;
    journal.originalPages = BigEndian32(&header[16]);
    const std::uint32_t sector = BigEndian32(&header[20]);
    journal.pageSize = BigEndian32(&header[24]);
    if (!PowerOfTwoBetween(sector, 32, 65536) || !PowerOfTwoBetween(journal.pageSize, 512, 65536))
        return JournalRead::NotHot;
    const std::uint64_t recordSize = std::uint64_t(journal.pageSize) + 8;
    const std::uint32_t lockBytePage = static_cast<std::uint32_t>(kLockBytePageOffset / journal.pageSize + 1);
    std::vector<unsigned char> record;
    std::uint64_t offset = 0;
    while (true) {
        // Each header starts on a sector boundary.
        offset = (offset + sector - 1) / sector * sector;
        if (offset + sector > size || !ReadAt(fd.Get(), offset, kJournalHeaderSize, header) ||
            !std::equal(std::begin(kJournalMagic), std::end(kJournalMagic), header.begin()))
            break;
        std::uint64_t records = BigEndian32(&header[8]);
        const std::uint32_t nonce = BigEndian32(&header[12]);
        if (records == 0xffffffffu)
            records = (size - sector) / recordSize;
        offset += sector;
        for (std::uint64_t i = 0; i < records; ++i, offset += recordSize) {
            if (!ReadAt(fd.Get(), offset, recordSize, record))
                return JournalRead::Read;
            const std::uint32_t page = BigEndian32(record.data());
            if (page == 0 || page == lockBytePage)
                return JournalRead::Read;
            if (page > journal.originalPages)
                continue;
            std::uint32_t sum = nonce;
            for (std::int64_t at = std::int64_t(journal.pageSize) - 200; at > 0; at -= 200)
                sum += record[4 + static_cast<std::size_t>(at)];
            if (sum != BigEndian32(&record[4 + journal.pageSize]))
                return JournalRead::Read;
            journal.copies[page] = offset + 4;
        }
    }
    return JournalRead::Read;
}

// What the file's header tells of it; valid only when it is a database
// header (SQLite restores a header its own journal holds, so a torn one
// tells nothing).
struct DatabaseHeader
{
    bool valid = false;
    std::uint64_t size = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t identity = 0;
};

// False when path cannot be read as a regular file.
bool ReadDatabaseHeader(const std::string& path, DatabaseHeader& database)
{
    const ReadOnlyFile fd(path);
    struct stat info;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    database.size = static_cast<std::uint64_t>(info.st_size);
    std::vector<unsigned char> header;
    if (!ReadAt(fd.Get(), 0, kDatabaseHeaderSize, header) ||
        !std::equal(std::begin(kDatabaseMagic), std::end(kDatabaseMagic), header.begin()))
        return true;
    const std::uint32_t size = (std::uint32_t(header[16]) << 8) | header[17];
    database.pageSize = size == 1 ? 65536 : size;
    database.identity = BigEndian32(&header[kIdentityOffset]);
    database.valid = PowerOfTwoBetween(database.pageSize, 512, 65536);
    return true;
}

} // namespace

SideFileJudge::SideFileJudge(std::string tag, Report report) : tag_(std::move(tag)), report_(std::move(report)) {}

bool SideFileJudge::SideIdentity::operator==(const SideIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool SideFileJudge::Judge(const std::string& path)
{
    // The logger is the file's one writer: once it has seen the file without
    // a hot journal, and none of its own transactions there has failed since,
    // a journal that appears can only be another's.
    const bool held = held_.count(path) != 0;
    bool judged = false;
    bool hotLeft = false;
    for (const char* side : kRolledInFiles) {
        const std::string file = path + side;
        struct stat info;
        if (::stat(file.c_str(), &info) != 0) {
            judged_.erase(file);
            continue;
        }
        SideIdentity identity;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.size = info.st_size;
        identity.modified = info.st_mtim;
        const auto known = judged_.find(file);
        if (known != judged_.end() && known->second == identity) {
            hotLeft = hotLeft || known->second.hot;
            continue;
        }
        const bool journal = std::strcmp(side, "-journal") == 0;
        bool hot = true;
        std::string fault = journal ? JournalFault(path, side, hot) : std::string();
        identity.hot = hot;
        judged_[file] = identity;
        if (!hot) {
            LoggerLog::Debug(tag_, "Journal that SQLite does not roll in left beside the database. [" +
                                                file + "]");
            continue;
        }
        judged = true;
        if (journal && held)
            fault = "it appeared beside the database in use";
        if (fault.empty()) {
            hotLeft = true;
            continue;
        }
        const std::string aside = UnusedName(file + kForeignInfix + TimeStamp().ToCompactString());
        if (std::rename(file.c_str(), aside.c_str()) != 0) {
            hotLeft = true;
            report_("Could not set aside a journal not of this database. [" + file + "] [" +
                          std::strerror(errno) + "]");
            continue;
        }
        judged_.erase(file);
        report_("Journal not of this database set aside. [" + file + "] to [" + aside + "] [" + fault + "]");
        BoundAside(path, tag_);
    }
    if (!hotLeft)
        held_.insert(path);
    return judged;
}

std::string SideFileJudge::JournalFault(const std::string& path, const std::string& side, bool& hot) const
{
    hot = true;
    Journal journal;
    DatabaseHeader database;
    const JournalRead read = ReadJournal(path + side, journal);
    // A file of no pages takes no journal: SQLite deletes it.
    if (read == JournalRead::NotHot || !ReadDatabaseHeader(path, database) || database.size == 0) {
        hot = false;
        return std::string();
    }
    // What cannot be read, or a file whose header is torn (which the file's
    // own journal restores), tells nothing: SQLite has it.
    if (read == JournalRead::Unreadable || !database.valid)
        return std::string();
    // The store never changes a file's page size.
    if (journal.pageSize != database.pageSize)
        return "its page size " + std::to_string(journal.pageSize) + " against " + std::to_string(database.pageSize);
    const auto first = journal.copies.find(1);
    if (first == journal.copies.end())
        return std::string();
    std::vector<unsigned char> copy;
    const ReadOnlyFile copies(path + side);
    if (!ReadAt(copies.Get(), first->second, kDatabaseHeaderSize, copy))
        return std::string();
    // The identity is written when the file is made, before any journal
    // holds page 1, and never changed: the copy of the file's own page 1
    // carries the file's.
    const std::uint32_t identity = BigEndian32(&copy[kIdentityOffset]);
    if (identity != database.identity)
        return "its identity " + std::to_string(identity) + " against " + std::to_string(database.identity);
    return std::string();
}

std::string SideFileJudge::FileFault(Poco::Data::Session& session, const std::string& table, bool full)
{
    // The first line is "ok" when the file is sound; else the first fault.
    std::string result;
    session << (full ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)"), into(result), now;
    if (result != "ok")
        return std::string(full ? "integrity_check: " : "quick_check: ") + result;
    std::vector<std::string> foreign;
    std::string name = table;
    session << "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> ?", useRef(name), into(foreign), now;
    if (!foreign.empty())
        return "a table of another store: " + foreign.front();
    return std::string();
}

std::int32_t SideFileJudge::NewIdentity()
{
    std::random_device device;
    std::uint32_t identity = 0;
    while (identity == 0)
        identity = static_cast<std::uint32_t>(device());
    return static_cast<std::int32_t>(identity);
}

std::string SideFileJudge::UnusedName(const std::string& base)
{
    std::string name = base;
    for (int n = 1; FileUtil::Exists(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

void SideFileJudge::BoundAside(const std::string& path, const std::string& tag)
{
    const std::string::size_type slash = path.rfind('/');
    DayDatabasePurger::BoundAsideFiles(slash == std::string::npos ? "." : path.substr(0, slash),
                                       DayDatabasePurger::kMaxAsideBytes, tag);
}

} // namespace tarn

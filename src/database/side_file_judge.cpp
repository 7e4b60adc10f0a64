#include "database/side_file_judge.h"

#include "common/file_util.h"
#include "common/time_stamp.h"
#include "database/day_database_purger.h"
#include "database/store_connection.h"
#include "log/logger_log.h"

#include <Poco/Data/DataException.h>
#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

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
#include <utility>
#include <vector>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;

const char* const kConnectorName = "SQLite";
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
constexpr std::size_t kChangeCounterOffset = 24;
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

struct DatabaseHeader
{
    std::uint32_t pageSize = 0;
    std::uint64_t size = 0;
    std::uint64_t pages = 0;
    std::uint32_t changeCounter = 0;
    // The page count in the header, valid when written with the counter.
    std::uint32_t headerPages = 0;
    bool headerPagesValid = false;
    std::vector<unsigned char> firstPage;
};

// False when path holds no database header; pages 0 for an empty file.
bool ReadDatabaseHeader(const std::string& path, DatabaseHeader& database)
{
    const ReadOnlyFile fd(path);
    struct stat info;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_size == 0)
        return true;
    std::vector<unsigned char> header;
    if (!ReadAt(fd.Get(), 0, kDatabaseHeaderSize, header))
        return false;
    const std::uint32_t size = (std::uint32_t(header[16]) << 8) | header[17];
    database.pageSize = size == 1 ? 65536 : size;
    if (!PowerOfTwoBetween(database.pageSize, 512, 65536) ||
        !ReadAt(fd.Get(), 0, database.pageSize, database.firstPage))
        return false;
    database.size = static_cast<std::uint64_t>(info.st_size);
    database.pages = database.size / database.pageSize;
    database.changeCounter = BigEndian32(&header[kChangeCounterOffset]);
    database.headerPages = BigEndian32(&header[28]);
    database.headerPagesValid = database.changeCounter == BigEndian32(&header[92]);
    return true;
}

// True when SQLite's rollback of the journal leaves the file as it is: the
// transaction wrote nothing into the file yet. Whose journal it is then
// makes no difference.
bool RollbackChangesNothing(const std::string& path, const std::string& side, const Journal& journal,
                            const DatabaseHeader& database)
{
    if (database.size != std::uint64_t(journal.originalPages) * journal.pageSize ||
        journal.pageSize != database.pageSize)
        return false;
    const ReadOnlyFile file(path);
    const ReadOnlyFile copies(path + side);
    std::vector<unsigned char> copy;
    std::vector<unsigned char> page;
    for (const auto& [number, offset] : journal.copies) {
        if (!ReadAt(copies.Get(), offset, journal.pageSize, copy) ||
            !ReadAt(file.Get(), std::uint64_t(number - 1) * journal.pageSize, journal.pageSize, page) || copy != page)
            return false;
    }
    return file.Get() >= 0 && copies.Get() >= 0;
}


} // namespace

SideFileJudge::SideFileJudge(std::string tag, std::string table, std::string timeColumn, Report report)
    : tag_(std::move(tag)), table_(std::move(table)), timeColumn_(std::move(timeColumn)), report_(std::move(report))
{
}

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
    bool rolledIn = false;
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
        JournalState state = JournalState::Hot;
        std::string fault = journal ? JournalFault(path, side, state) : std::string();
        identity.hot = state != JournalState::NotHot;
        judged_[file] = identity;
        if (state == JournalState::NotHot) {
            LoggerLog::Debug(tag_, "Journal that SQLite does not roll in left beside the database. [" +
                                                file + "]");
            continue;
        }
        if (journal && held)
            fault = "it appeared beside the database in use";
        if (fault.empty() && state == JournalState::Hot)
            fault = CopyFault(path, side);
        if (fault.empty()) {
            rolledIn = true;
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
    return rolledIn;
}

std::string SideFileJudge::JournalFault(const std::string& path, const std::string& side,
                                        JournalState& state) const
{
    state = JournalState::Hot;
    Journal journal;
    DatabaseHeader database;
    const JournalRead read = ReadJournal(path + side, journal);
    // A file of no pages takes no journal: SQLite deletes it. One that is
    // not a database is moved aside with its side files when it is opened.
    if (read == JournalRead::NotHot || !ReadDatabaseHeader(path, database) || database.pages == 0) {
        state = JournalState::NotHot;
        return std::string();
    }
    if (read == JournalRead::Unreadable)
        return "a journal that cannot be read";
    if (RollbackChangesNothing(path, side, journal, database)) {
        state = JournalState::Unchanged;
        return std::string();
    }
    if (journal.pageSize != database.pageSize)
        return "its page size " + std::to_string(journal.pageSize) + " against " + std::to_string(database.pageSize);
    // The file grows while a transaction runs; a rollback cuts it back to
    // the size the journal recorded, so a larger one is another file's.
    if (journal.originalPages > database.pages)
        return "its page count " + std::to_string(journal.originalPages) + " against " +
               std::to_string(database.pages);
    const auto first = journal.copies.find(1);
    if (first == journal.copies.end()) {
        // Page 1 was not written in the transaction (its copy is synced
        // into the journal before it is), so the file's header still tells
        // the page count the transaction started from.
        if (database.headerPagesValid && database.headerPages != journal.originalPages)
            return "its page count " + std::to_string(journal.originalPages) + " against the header's " +
                   std::to_string(database.headerPages);
        return std::string();
    }
    std::vector<unsigned char> copy;
    const ReadOnlyFile copies(path + side);
    if (!ReadAt(copies.Get(), first->second, journal.pageSize, copy))
        return "a journal that cannot be read";
    const std::uint32_t counter = BigEndian32(copy.data() + kChangeCounterOffset);
    // Every write of page 1 in a transaction sets the change counter to one
    // above the copy's: an unchanged counter means page 1 is still the copy.
    if (database.changeCounter == counter)
        return copy == database.firstPage ? std::string() : "its copy of page 1";
    if (database.changeCounter == counter + 1)
        return std::equal(copy.begin(), copy.begin() + kChangeCounterOffset, database.firstPage.begin())
                   ? std::string()
                   : "its copy of the header";
    return "its change counter " + std::to_string(counter) + " against " + std::to_string(database.changeCounter);
}

std::string SideFileJudge::CopyFault(const std::string& path, const std::string& side)
{
    // A file of no pages takes no journal: SQLite deletes it.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return std::string();
    const std::string copy = Poco::TemporaryFile::tempName() + ".db";
    const std::string alone = Poco::TemporaryFile::tempName() + ".db";
    std::string fault;
    bool copied = false;
    try {
        Poco::File(path).copyTo(copy);
        Poco::File(path + side).copyTo(copy + side);
        Poco::File(path).copyTo(alone);
        copied = true;
        Poco::Data::Session session(kConnectorName, copy, 5);
        // The first statement rolls the journal into the copy. The whole
        // check: pages of another file of the same store often pass the
        // quick one, which leaves the indexes unread.
        fault = FileFault(session, table_, true);
        if (fault.empty())
            fault = RowsFault(path, session, alone);
    } catch (const std::exception& e) {
        // Without copies the journal's bytes alone judged it. A check of the
        // copy that fails to run is no pass: the file's own journal rolls
        // into a copy that SQLite reads.
        if (copied)
            fault = "a check of the rolled-in copy: " + StoreConnection::ExceptionText(e);
        else
            LoggerLog::Warn(tag_, "Could not judge the journal beside the database. [" + path + side + "] [" +
                                      StoreConnection::ExceptionText(e) + "]");
    }
    for (const std::string& file : {copy, alone}) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            try {
                Poco::File remove(file + suffix);
                if (remove.exists())
                    remove.remove();
            } catch (const std::exception&) {
            }
        }
    }
    return fault;
}

std::string SideFileJudge::RowsFault(const std::string& path, Poco::Data::Session& rolled,
                                     const std::string& alone) const
{
    if (timeColumn_.empty())
        return std::string();
    // "<prefix>_YYYYMMDD.db", or a copy of one set aside under that name
    // and a suffix.
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type db = name.find(".db");
    if (db == std::string::npos || db < 9 || name[db - 9] != '_')
        return std::string();
    const TimeStampPtr day = TimeStamp::TryParseCompactString(name.substr(db - 8, 8) + "000000");
    if (!day)
        return std::string();
    std::string first = day->ToDateTimeString();
    // The first hour after the day, its end left out: the next day's file
    // holds rows at 01:00:00 of that day, and pages of them passed.
    std::string end = TimeStamp::AddMinutes(*day, 25 * 60)->ToDateTimeString();
    // A NULL or BLOB time lies outside as well (a BLOB sorts after any
    // text); the first ten characters name the day of the others.
    const std::string time = "IFNULL(" + timeColumn_ + ", '')";
    const std::string outside = "SELECT IFNULL(substr(CAST(" + timeColumn_ + " AS TEXT), 1, 10), ''), COUNT(*) FROM " +
                                table_ + " WHERE NOT (" + time + " >= ? AND " + time + " < ?) GROUP BY 1";
    const auto outsideRows = [&](Poco::Data::Session& session, std::map<std::string, int>& rows) {
        std::vector<std::string> days;
        std::vector<int> counts;
        session << outside, useRef(first), useRef(end), into(days), into(counts), now;
        for (std::size_t i = 0; i < days.size() && i < counts.size(); ++i)
            rows[days[i]] = counts[i];
    };
    std::map<std::string, int> gained;
    outsideRows(rolled, gained);
    if (gained.empty())
        return std::string();
    // The rows of other days the file holds already (a restore, an older
    // version's writes) are no sign; rows the copy gains are.
    std::map<std::string, int> standing;
    try {
        Poco::Data::Session session(kConnectorName, alone, 5);
        outsideRows(session, standing);
    } catch (const std::exception& e) {
        // A file the transaction left torn is read by its own journal only.
        LoggerLog::Warn(tag_, "Could not read the database as it stands, its journal judged by its pages. [" +
                                  path + "] [" + StoreConnection::ExceptionText(e) + "]");
        return std::string();
    }
    for (const auto& [other, count] : gained) {
        const auto held = standing.find(other);
        if (held == standing.end() || held->second < count)
            return "rows of another day: " + std::to_string(count - (held == standing.end() ? 0 : held->second)) +
                   " of [" + other + "]";
    }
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

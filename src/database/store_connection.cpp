#include "database/store_connection.h"

#include "common/file_util.h"
#include "database/day_database_purger.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/String.h>
#include <Poco/TemporaryFile.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <map>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;

std::mutex g_seamMutex;
int g_loginTimeout = -1;
int g_busyTimeout = -1;
std::function<void(Poco::Data::Session&)> g_openHook;

const char* const kConnectorName = "SQLite";
const char* const kAsideInfix = ".damaged-";
// A copy of the rows of a file replaced under the open connection.
const char* const kReplacedInfix = ".replaced-";
// A journal set aside that was not the file's own.
const char* const kForeignInfix = ".foreign-";
// The rollback journal, and the logs of files written in WAL mode by
// earlier versions.
const char* const kSideFiles[] = {"-journal", "-wal", "-shm"};
// The side files whose pages SQLite writes into the file at its next
// statement.
const char* const kRolledInFiles[] = {"-journal", "-wal"};
// The rollback journal: after each commit the file alone holds every
// committed row, so a copy of the file (an upload, an operator's copy) is
// complete without a side file.
const char* const kJournalMode = "delete";

// Throws when path plainly cannot be opened for reading and writing: a
// folder, a file without permission, a missing folder. The connector would
// retry such a file for the whole login time-out while the store's lock is
// held. Asked without a descriptor: closing one drops the POSIX locks that
// SQLite holds on the file in this process.
void CheckOpenable(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw Poco::OpenFileException(path, "not a regular file");
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
            throw Poco::OpenFileException(path, std::strerror(errno));
        return;
    }
    if (errno != ENOENT)
        throw Poco::OpenFileException(path, std::strerror(errno));
    // A missing file is created in its folder.
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw Poco::OpenFileException(path, std::strerror(errno));
}

// Holds what the files set aside beside path take to their bound.
void BoundAside(const std::string& path, const std::string& tag)
{
    const std::string::size_type slash = path.rfind('/');
    DayDatabasePurger::BoundAsideFiles(slash == std::string::npos ? "." : path.substr(0, slash),
                                       DayDatabasePurger::kMaxAsideBytes, tag);
}

// base, or base with "-1", "-2", ... when a file of that name is there.
std::string UnusedName(const std::string& base)
{
    std::string name = base;
    for (int n = 1; FileUtil::Exists(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// The link count of a file this process holds open, found by its device and
// inode among the process's descriptors (without opening it); -1 when none
// is open.
long OpenFileLinks(dev_t device, ino_t inode)
{
    const std::string folder = "/proc/self/fd";
    std::vector<std::string> names;
    try {
        names = FileUtil::ListDirectory(folder);
    } catch (const std::exception&) {
        return -1;
    }
    for (const std::string& name : names) {
        struct stat info;
        if (::stat((folder + "/" + name).c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
            return static_cast<long>(info.st_nlink);
    }
    return -1;
}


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

StoreConnection::StoreConnection(Settings settings) : settings_(std::move(settings))
{
    Poco::Data::SQLite::Connector::registerConnector();
}

StoreConnection::~StoreConnection()
{
    Close();
    Poco::Data::SQLite::Connector::unregisterConnector();
}

bool StoreConnection::Open(const std::string& path, Check check)
{
    // Our own transaction writes the journal beside the file; between
    // transactions the file alone holds every row.
    if (session_ && !session_->isTransaction()) {
        if (FileLeftPath())
            CloseLeftFile();
        else
            JudgeSideFiles(path_);
    }
    // A connection opened without the check is not reused for a use that
    // asks for it.
    if (session_ && check == Check::AtFirstOpening && checked_.count(path_) == 0)
        Close();
    if (session_) {
        bool samePath = path_ == path;
        switch (settings_.reuse) {
        case Reuse::AnyPath:
            return true;
        case Reuse::SamePath:
            if (samePath)
                return true;
            break;
        case Reuse::Limited:
            if (samePath && useCount_ <= kMaxReuse) {
                ++useCount_;
                return true;
            }
            break;
        }
    }
    Close();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            OpenFresh(path, check);
            return true;
        } catch (const std::exception& e) {
            Close();
            // One line per file that fails, naming it.
            const std::string failure = settings_.openFailureMessage + "[" + ExceptionText(e) + "] ";
            const std::string aside = attempt == 0 && IsDamaged(e) ? MoveAside(path) : std::string();
            if (aside.empty()) {
                if (dynamic_cast<const Poco::OpenFileException*>(&e) != nullptr)
                    ReportUnusable(path, failure + "[" + path + "]");
                else
                    ReportFailure(failure + "[" + path + "]");
                return false;
            }
            ReportFailure(failure + "Damaged database moved aside. [" + path + "] to [" + aside + "]");
        }
    }
    return false;
}

bool StoreConnection::FileLeftPath() const
{
    if (!session_ || !identified_)
        return false;
    struct stat info;
    return ::stat(path_.c_str(), &info) != 0 || info.st_dev != device_ || info.st_ino != inode_;
}

void StoreConnection::CloseLeftFile()
{
    const std::string path = path_;
    // Renamed, the old file keeps its rows under its new name; replaced or
    // deleted, only this connection still reaches them.
    const std::string kept = OpenFileLinks(device_, inode_) > 0 ? std::string() : CopyAside(path);
    Close();
    // The file now at the path is checked at its opening.
    checked_.erase(path);
    held_.erase(path);
    ReportFailure("Database file changed under the open connection, opened again. [" + path + "]" +
                  (kept.empty() ? std::string() : " Its rows copied to [" + kept + "]"));
}

std::string StoreConnection::CopyAside(const std::string& path)
{
    const std::string aside = UnusedName(path + kReplacedInfix + TimeStamp().ToCompactString());
    try {
        std::string target = aside;
        *session_ << "VACUUM INTO ?", useRef(target), now;
        BoundAside(path, settings_.tag);
        return aside;
    } catch (const std::exception& e) {
        LoggerLog::Error(settings_.tag, "Could not copy the rows of a replaced database. [" + path + "] [" +
                                            ExceptionText(e) + "]");
        return std::string();
    }
}

bool StoreConnection::SideIdentity::operator==(const SideIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool StoreConnection::JudgeSideFiles(const std::string& path)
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
            LoggerLog::Debug(settings_.tag, "Journal that SQLite does not roll in left beside the database. [" +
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
            ReportFailure("Could not set aside a journal not of this database. [" + file + "] [" +
                          std::strerror(errno) + "]");
            continue;
        }
        judged_.erase(file);
        ReportFailure("Journal not of this database set aside. [" + file + "] to [" + aside + "] [" + fault + "]");
        BoundAside(path, settings_.tag);
    }
    if (!hotLeft)
        held_.insert(path);
    return rolledIn;
}

std::string StoreConnection::JournalFault(const std::string& path, const std::string& side,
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

std::string StoreConnection::CopyFault(const std::string& path, const std::string& side)
{
    // A file of no pages takes no journal: SQLite deletes it.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return std::string();
    const std::string copy = Poco::TemporaryFile::tempName() + ".db";
    std::string fault;
    try {
        Poco::File(path).copyTo(copy);
        Poco::File(path + side).copyTo(copy + side);
        Poco::Data::Session session(kConnectorName, copy, 5);
        // The first statement rolls the journal into the copy.
        fault = FileFault(session);
    } catch (const Poco::Data::DataException& e) {
        fault = ExceptionText(e);
    } catch (const std::exception& e) {
        LoggerLog::Warn(settings_.tag, "Could not judge the journal beside the database. [" + path + side + "] [" +
                                           ExceptionText(e) + "]");
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        try {
            Poco::File file(copy + suffix);
            if (file.exists())
                file.remove();
        } catch (const std::exception&) {
        }
    }
    return fault;
}

void StoreConnection::OpenFresh(const std::string& path, Check check)
{
    int loginTimeout;
    int busyTimeout;
    std::function<void(Poco::Data::Session&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        loginTimeout = g_loginTimeout >= 0 ? g_loginTimeout : kLoginTimeout;
        busyTimeout = g_busyTimeout;
        hook = g_openHook;
    }
    CheckOpenable(path);
    // A journal judged the file's own, left by a transaction that did not
    // end, is rolled in by this opening, and the file is checked after that,
    // as it is at its first opening of the run.
    const bool rolledIn = JudgeSideFiles(path);
    const bool checkNow = (check == Check::AtFirstOpening && checked_.count(path) == 0) || rolledIn;
    session_ = std::make_unique<Poco::Data::Session>(kConnectorName, path, static_cast<std::size_t>(loginTimeout));
    path_ = path;
    useCount_ = 0;
    // A rollback, asked or after a failure, may leave a journal of the
    // logger's own beside the file.
    ::sqlite3_rollback_hook(Poco::Data::SQLite::Utility::dbHandle(*session_), &StoreConnection::RolledBack, this);
    // SQLite opened the file just now: this is the file under the
    // connection.
    struct stat info;
    identified_ = ::stat(path.c_str(), &info) == 0;
    device_ = identified_ ? info.st_dev : 0;
    inode_ = identified_ ? info.st_ino : 0;
    if (busyTimeout >= 0)
        session_->setConnectionTimeout(static_cast<std::size_t>(busyTimeout));
    if (hook)
        hook(*session_);

    // A file left in WAL mode by an earlier version is checkpointed and
    // turned back here.
    std::string mode;
    *session_ << std::string("PRAGMA journal_mode=") + kJournalMode, into(mode), now;
    if (Poco::icompare(mode, kJournalMode) != 0)
        LoggerLog::Warn(settings_.tag, "Journal mode is not " + std::string(kJournalMode) + ". [" + mode + "] [" +
                                           path + "]");
    *session_ << "PRAGMA synchronous=" + settings_.synchronous, now;
    if (checkNow) {
        CheckFile();
        checked_.insert(path);
    }
    *session_ << "CREATE TABLE IF NOT EXISTS " + settings_.table + " (" + settings_.columns + ")", now;
    MakeIndexes(path);
    held_.insert(path);
    if (unusable_ == path) {
        unusable_.clear();
        LoggerLog::Info(settings_.tag, "Database file usable again. [" + path + "]");
    }
}

void StoreConnection::MakeIndexes(const std::string& path)
{
    for (const std::string& index : settings_.indexes) {
        try {
            *session_ << index, now;
        } catch (const Poco::Data::DataException& e) {
            // A damaged file fails the opening as any other statement does.
            if (IsDamaged(e))
                throw;
            if (unindexed_.insert(path).second)
                LoggerLog::Warn(settings_.tag, "Index not made, reads scan the table. [" + path + "] [" +
                                                   ExceptionText(e) + "]");
        }
    }
}

void StoreConnection::CheckFile()
{
    const std::string fault = FileFault(*session_);
    if (!fault.empty())
        throw Poco::Data::SQLite::CorruptImageException(fault);
}

std::string StoreConnection::FileFault(Poco::Data::Session& session) const
{
    // The first line is "ok" when the file is sound; else the first fault.
    std::string result;
    session << "PRAGMA quick_check(1)", into(result), now;
    if (result != "ok")
        return "quick_check: " + result;
    std::vector<std::string> foreign;
    std::string table = settings_.table;
    session << "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> ?", useRef(table), into(foreign), now;
    if (!foreign.empty())
        return "a table of another store: " + foreign.front();
    return std::string();
}

void StoreConnection::Close()
{
    if (!session_)
        return;
    // Closing rolls back a transaction still open, without the hook.
    if (::sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(*session_)) == 0)
        held_.erase(path_);
    try {
        session_->close();
    } catch (const std::exception& e) {
        LoggerLog::Warn(settings_.tag, "Close database error. [" + ExceptionText(e) + "]");
    }
    session_.reset();
    path_.clear();
    useCount_ = 0;
    identified_ = false;
}

void StoreConnection::RolledBack(void* connection)
{
    auto* self = static_cast<StoreConnection*>(connection);
    self->held_.erase(self->path_);
}

void StoreConnection::ReportFailure(const std::string& message)
{
    SystemErrorHook::Report(SystemErrorHook::Kind::Database);
    if (settings_.level == Level::Fatal)
        LoggerLog::Fatal(settings_.tag, message);
    else
        LoggerLog::Error(settings_.tag, message);
}

void StoreConnection::ReportUnusable(const std::string& path, const std::string& message)
{
    if (!settings_.oneLinePerEpisode) {
        ReportFailure(message);
        return;
    }
    if (unusable_ == path) {
        LoggerLog::Debug(settings_.tag, message);
        return;
    }
    unusable_ = path;
    ReportFailure(message);
}

void StoreConnection::ReportWriteFailure(const std::string& path, const std::string& message, const std::exception& e)
{
    const std::string failure = message + "[" + ExceptionText(e) + "]";
    const bool readOnly = dynamic_cast<const Poco::Data::SQLite::ReadOnlyException*>(&e) != nullptr ||
                          ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
    if (!readOnly) {
        ReportFailure(failure);
        return;
    }
    // Opened anew at the next use, so that writing resumes once the file
    // takes writes again.
    if (path_ == path)
        Close();
    ReportUnusable(path, failure + " [" + path + "]");
}

std::string StoreConnection::MoveAsideWhenDamaged(const std::string& path, const std::exception& e)
{
    if (!IsDamaged(e))
        return std::string();
    Close();
    return MoveAside(path);
}

bool StoreConnection::PrepareRetry(const std::string& path, const std::exception& e)
{
    const std::string aside = MoveAsideWhenDamaged(path, e);
    if (!aside.empty()) {
        LoggerLog::Error(settings_.tag, "Damaged database moved aside. [" + path + "] to [" + aside + "]");
        return true;
    }
    if (path_ != path || !FileLeftPath())
        return false;
    CloseLeftFile();
    return true;
}

bool StoreConnection::ReportStatementFailure(const std::string& path, const std::string& message,
                                             const std::exception& e)
{
    const std::string failure = message + "[" + ExceptionText(e) + "] ";
    const std::string aside = MoveAsideWhenDamaged(path, e);
    if (!aside.empty()) {
        ReportFailure(failure + "Damaged database moved aside. [" + path + "] to [" + aside + "]");
        return true;
    }
    ReportFailure(failure + "[" + path + "]");
    return false;
}

std::string StoreConnection::MoveAside(const std::string& path)
{
    const std::string aside = UnusedName(path + kAsideInfix + TimeStamp().ToCompactString());
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        LoggerLog::Error(settings_.tag,
                         "Could not move damaged database aside. [" + path + "] [" + std::strerror(errno) + "]");
        return std::string();
    }
    checked_.erase(path);
    held_.erase(path);
    ++movedAside_;
    for (const char* side : kSideFiles) {
        std::string from = path + side;
        if (FileUtil::Exists(from) && std::rename(from.c_str(), (aside + side).c_str()) != 0)
            LoggerLog::Error(settings_.tag,
                             "Could not move damaged database aside. [" + from + "] [" + std::strerror(errno) + "]");
    }
    BoundAside(path, settings_.tag);
    return aside;
}

bool StoreConnection::WriteInTransaction(const std::string& path, const std::string& operation,
                                         const std::function<bool(Poco::Data::Session&)>& write)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Open(path))
            return false;
        try {
            session_->begin();
            if (!write(*session_)) {
                RollbackQuietly();
                LoggerLog::Error(settings_.tag, operation + " write database error. ");
                return false;
            }
            session_->commit();
            return true;
        } catch (const std::exception& e) {
            RollbackQuietly();
            ReportWriteFailure(path, operation + " write database error. ", e);
            if (attempt == 0 && PrepareRetry(path, e))
                continue;
            return false;
        }
    }
    return false;
}

void StoreConnection::RollbackQuietly()
{
    if (!session_)
        return;
    try {
        session_->rollback();
    } catch (const std::exception&) {
        // SQLite ended the transaction itself; start the next one on a
        // fresh connection so that no stale transaction state is left.
        Close();
    }
}

std::string StoreConnection::TableColumns(const std::vector<std::pair<std::string, std::string>>& columns,
                                          const std::vector<std::string>& key)
{
    std::string text;
    for (size_t i = 0; i < columns.size(); ++i) {
        bool last = i + 1 == columns.size();
        text += columns[i].first + " " + columns[i].second + (last && key.empty() ? "" : ", ");
    }
    if (key.empty())
        return text;
    text += "PRIMARY KEY( ";
    for (size_t i = 0; i < key.size(); ++i)
        text += (i == 0 ? "" : ", ") + key[i];
    return text + ") ";
}

std::string StoreConnection::ExceptionText(const std::exception& e)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&e))
        return poco->displayText();
    return e.what();
}

bool StoreConnection::IsDamaged(const std::exception& e)
{
    return dynamic_cast<const Poco::Data::SQLite::CorruptImageException*>(&e) != nullptr;
}

void StoreConnection::SetLoginTimeoutForTest(int seconds)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_loginTimeout = seconds;
}

void StoreConnection::SetBusyTimeoutForTest(int seconds)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_busyTimeout = seconds;
}

void StoreConnection::SetOpenHookForTest(std::function<void(Poco::Data::Session&)> hook)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_openHook = std::move(hook);
}

} // namespace tarn

#include "database/store_connection.h"

#include "common/file_util.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "database/side_file_judge.h"
#include "log/logger_log.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/String.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
// The rollback journal, and the logs of files written in WAL mode by
// earlier versions.
const char* const kSideFiles[] = {"-journal", "-wal", "-shm"};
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


} // namespace

StoreConnection::StoreConnection(Settings settings)
    : settings_(std::move(settings)),
      judge_(settings_.tag, settings_.table, settings_.timeColumn,
             [this](const std::string& message) { ReportFailure(message); })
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
            judge_.Judge(path_);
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
    judge_.Release(path);
    ReportFailure("Database file changed under the open connection, opened again. [" + path + "]" +
                  (kept.empty() ? std::string() : " Its rows copied to [" + kept + "]"));
}

std::string StoreConnection::CopyAside(const std::string& path)
{
    const std::string aside = SideFileJudge::UnusedName(path + kReplacedInfix + TimeStamp().ToCompactString());
    try {
        std::string target = aside;
        *session_ << "VACUUM INTO ?", useRef(target), now;
        SideFileJudge::BoundAside(path, settings_.tag);
        return aside;
    } catch (const std::exception& e) {
        LoggerLog::Error(settings_.tag, "Could not copy the rows of a replaced database. [" + path + "] [" +
                                            ExceptionText(e) + "]");
        return std::string();
    }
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
    const bool rolledIn = judge_.Judge(path);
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
    // A held connection's cache would otherwise grow with its file; a
    // transaction's changed pages stay in memory up to their own bound.
    *session_ << "PRAGMA cache_size=-" + std::to_string(kCacheKiB), now;
    *session_ << "PRAGMA cache_spill=-" + std::to_string(kTransactionCacheKiB), now;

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
    judge_.Hold(path);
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
    const std::string fault = SideFileJudge::FileFault(*session_, settings_.table, false);
    if (!fault.empty())
        throw Poco::Data::SQLite::CorruptImageException(fault);
}


void StoreConnection::Close()
{
    if (!session_)
        return;
    // Closing rolls back a transaction still open, without the hook.
    if (::sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(*session_)) == 0)
        judge_.Release(path_);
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
    self->judge_.Release(self->path_);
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
    const std::string aside = SideFileJudge::UnusedName(path + kAsideInfix + TimeStamp().ToCompactString());
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        LoggerLog::Error(settings_.tag,
                         "Could not move damaged database aside. [" + path + "] [" + std::strerror(errno) + "]");
        return std::string();
    }
    checked_.erase(path);
    judge_.Release(path);
    ++movedAside_;
    for (const char* side : kSideFiles) {
        std::string from = path + side;
        if (FileUtil::Exists(from) && std::rename(from.c_str(), (aside + side).c_str()) != 0)
            LoggerLog::Error(settings_.tag,
                             "Could not move damaged database aside. [" + from + "] [" + std::strerror(errno) + "]");
    }
    SideFileJudge::BoundAside(path, settings_.tag);
    return aside;
}

bool StoreConnection::WriteInTransaction(const std::string& path, const std::string& operation,
                                         const std::function<bool(Poco::Data::Session&)>& write)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Open(path))
            return false;
        // The transaction's pages stay in memory, those it only reads too;
        // its end gives them back down to the kept cache.
        SetCacheKiB(kTransactionCacheKiB);
        try {
            session_->begin();
            if (!write(*session_)) {
                RollbackQuietly();
                SetCacheKiB(kCacheKiB);
                LoggerLog::Error(settings_.tag, operation + " write database error. ");
                return false;
            }
            session_->commit();
            SetCacheKiB(kCacheKiB);
            return true;
        } catch (const std::exception& e) {
            RollbackQuietly();
            SetCacheKiB(kCacheKiB);
            ReportWriteFailure(path, operation + " write database error. ", e);
            if (attempt == 0 && PrepareRetry(path, e))
                continue;
            return false;
        }
    }
    return false;
}

void StoreConnection::SetCacheKiB(int kib)
{
    // Between statements a pragma that fails leaves the cache as it was.
    if (session_)
        ::sqlite3_exec(Poco::Data::SQLite::Utility::dbHandle(*session_),
                       ("PRAGMA cache_size=-" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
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

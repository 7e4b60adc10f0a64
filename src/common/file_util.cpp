/*
 * Decides where data and settings live and wraps the basic file operations. Growing data hangs off
 * GetBaseDirectory, which picks the card folder or the fall-back after a write test; settings
 * paths come straight from BoxPath and need no such decision. One thread runs the test while
 * mutex_, tested_, tester_ and candidate_ let the others wait, and let the testing thread call
 * back in. The card folder's source must be installed before the first data getter, since the
 * choice is not revised later.
 */
#include "common/file_util.h"

#include "app/runtime/singleton.h"
#include "common/system_error_hook.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarn {

const std::string FileUtil::kTag = "FileUtil";
const std::string FileUtil::kHomeName = "marondehome";
const std::string FileUtil::kWriteTestName = "write_test";
const std::string FileUtil::kDefaultSdcardPath = "/media/sdcard";

namespace {

const std::string kEtcDirectory = "/usr/local/etc/";
const std::string kTmpDirectory = "/tmp";

std::string ReadBoxRoot()
{
    const char* value = std::getenv("TARN_BOX_ROOT");
    std::string root = value != nullptr ? value : "";
    // BoxPath appends paths that bring their own leading slash, so "/tmp/box//" is kept as
    // "/tmp/box" and a plain "/" becomes empty.
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

// Function-local, so that a source installed from another file's static
// initialiser is never overwritten by this file's own.
struct SdcardSource
{
    std::mutex mutex;
    FileUtil::SdcardPathSource source;
};

SdcardSource& TheSdcardSource()
{
    // Never deleted, so the source and its mutex stay usable while static objects are destroyed at
    // exit.
    static SdcardSource* source = new SdcardSource;
    return *source;
}

} // namespace

void FileUtil::SetSdcardPathSource(SdcardPathSource source)
{
    SdcardSource& installed = TheSdcardSource();
    std::lock_guard<std::mutex> lock(installed.mutex);
    installed.source = std::move(source);
}

std::string FileUtil::GetSdcardPath()
{
    SdcardPathSource source;
    {
        SdcardSource& installed = TheSdcardSource();
        std::lock_guard<std::mutex> lock(installed.mutex);
        // Copied under the lock and called after its release, so a source may itself reach this
        // function or SetSdcardPathSource without deadlock.
        source = installed.source;
    }
    return source ? source() : BoxPath(kDefaultSdcardPath);
}

FileUtil* FileUtil::GetInstance()
{
    return SingletonHolder<FileUtil>::Get();
}

FileUtil::FileUtil()
{
    // Fixes the box root no later than construction; changes to the environment afterwards have no
    // effect.
    GetBoxRoot();
}

FileUtil::~FileUtil() = default;

const std::string& FileUtil::GetBoxRoot()
{
    static const std::string root = ReadBoxRoot();
    return root;
}

std::string FileUtil::BoxPath(const std::string& absolutePath)
{
    return GetBoxRoot() + absolutePath;
}

// Works in three steps: look for a known home, claim the test under the lock, then test without
// the lock and publish the result. The lock is dropped around the slow steps because mutex_ is not
// recursive and both can lead back here on the same thread.
std::string FileUtil::GetBaseDirectory()
{
    std::string known;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (KnownOrWait(lock, &known))
            return known;
    }

    // The settings are read without our lock: their first load may log and
    // report, and such reports come back into the folder getters.
    std::string home = GetSdcardPath() + "/" + kHomeName;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Looked at again because another thread may have claimed the test while the card path was
        // being read.
        if (KnownOrWait(lock, &known))
            return known;
        // Claims the test for this thread. It is never reset, so one object runs the test a single
        // time.
        tested_ = true;
        tester_ = std::this_thread::get_id();
        candidate_ = home;
    }

    std::string chosen = home;
    // A failure in here raises reports that may ask for the folder again; KnownOrWait then answers
    // with candidate_.
    if (!CheckWritable(home)) {
        // When the fall-back is refused too, the card folder stays chosen. The home is therefore
        // never empty, which matters because waiting threads take an empty dataHome_ as undecided.
        std::string fallback = GetFallbackDirectory();
        if (!fallback.empty())
            chosen = fallback;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    dataHome_ = chosen;
    tester_ = std::thread::id();
    // Wakes every waiting thread, as they all need the same answer.
    decided_.notify_all();
    return dataHome_;
}

// The caller must hold the lock. False means that no thread has claimed the test yet, so the
// caller may go on to do so.
bool FileUtil::KnownOrWait(std::unique_lock<std::mutex>& lock, std::string* home)
{
    if (!dataHome_.empty()) {
        *home = dataHome_;
        return true;
    }
    if (!tested_)
        return false;
    // A report raised by the write test can come back here on the testing
    // thread; it gets the folder under test. Other threads wait for the
    // decision.
    if (tester_ == std::this_thread::get_id()) {
        *home = candidate_;
        return true;
    }
    // Waiting releases the mutex, which the testing thread needs to publish its choice; the
    // condition guards against spurious wake-ups.
    decided_.wait(lock, [this] { return !dataHome_.empty(); });
    *home = dataHome_;
    return true;
}

std::string FileUtil::GetFallbackDirectory()
{
    // The fall-back lies in a folder every user can write, so it is used only
    // as a private folder of ours: made with 0700, and refused when someone
    // else planted a file, a folder or a symbolic link of that name.
    std::string parent = BoxPath(kTmpDirectory);
    std::string fallback = parent + "/" + kHomeName;
    // Below a box root the tmp folder may not exist yet, and mkdir makes just the last level.
    if (!GetBoxRoot().empty())
        CreateDirectory(parent, true);
    // An existing folder is no error, since an earlier run may have left it; the check below
    // decides whether it can be used.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        LoggerLog::Error(kTag, "Create directory failed. file:[" + fallback + "]");
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
        return std::string();
    }
    struct stat info {};
    // lstat examines a symbolic link itself, so a link fails S_ISDIR even when it points to a
    // folder. The owner must be the effective user of this process.
    if (::lstat(fallback.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        LoggerLog::Error(kTag, "Fallback directory is not our own folder. file:[" + fallback + "]");
        return std::string();
    }
    return fallback;
}

std::string FileUtil::GetDatabaseDirectory()
{
    // The first call can run the write test through GetBaseDirectory, which creates the data home
    // but not this folder.
    return GetBaseDirectory() + "/Database";
}

std::string FileUtil::GetLogDirectory()
{
    return GetBaseDirectory() + "/Log";
}

std::string FileUtil::GetCreatedDatabaseDirectory(const std::string& name)
{
    std::string path = GetDatabaseDirectory() + "/" + name;
    CreateDirectory(path, true);
    return path;
}

std::string FileUtil::GetStatusLogDirectory()
{
    return GetCreatedDatabaseDirectory("StatusLog");
}

std::string FileUtil::GetSummaryDirectory()
{
    return GetCreatedDatabaseDirectory("Summary");
}

std::string FileUtil::GetOutputControlHistoryDirectory()
{
    return GetCreatedDatabaseDirectory("OutputControlHistory");
}

std::string FileUtil::GetOvgrRprHistoryDirectory()
{
    return GetCreatedDatabaseDirectory("OvgrRprHistory");
}

std::string FileUtil::GetEchonetDeviceLogDirectory()
{
    return GetCreatedDatabaseDirectory("EchonetDeviceLog");
}

std::string FileUtil::GetSettingsXmlDirectory() const
{
    // With the box root "/x" this gives "/x/usr/local/etc/marondehome/SettingsXML".
    return BoxPath(kEtcDirectory + kHomeName + "/SettingsXML");
}

std::string FileUtil::GetSystemSettingXmlPath() const
{
    return GetSettingsXmlDirectory() + "/SystemSetting.xml";
}

std::string FileUtil::GetDefaultSystemSettingXmlPath() const
{
    return GetSettingsXmlDirectory() + "/DefaultSystemSetting.xml";
}

std::string FileUtil::GetLoggerSettingXmlPath() const
{
    return GetSettingsXmlDirectory() + "/LoggerSetting.xml";
}

std::string FileUtil::GetDeviceXmlDirectory() const
{
    return BoxPath(kEtcDirectory + kHomeName + "/DeviceXML");
}

bool FileUtil::CheckSdCard()
{
    // Tests the card even when the data home has fallen back; the result does not move the home.
    return CheckWritable(GetSdcardPath() + "/" + kHomeName);
}

bool FileUtil::CheckWritable(const std::string& directory)
{
    // A failure here is logged and reported by CreateDirectory, whereas a failing probe below just
    // gives false.
    if (!CreateDirectory(directory, true))
        return false;
    try {
        Poco::File probe(directory + "/" + kWriteTestName);
        // A probe left by an interrupted run would make createFile return false and a good folder
        // look unwritable.
        if (probe.exists())
            probe.remove();
        if (!probe.createFile())
            return false;
        // Still inside the try, so a probe that cannot be removed also fails the test.
        probe.remove();
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

bool FileUtil::Exists(const std::string& path)
{
    if (path.empty())
        return false;
    try {
        return Poco::File(path).exists();
    } catch (const Poco::Exception&) {
        return false;
    }
}

std::string FileUtil::RealPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::string FileUtil::GetFileName(const std::string& path)
{
    if (path.empty())
        return std::string();
    return Poco::Path(path, Poco::Path::PATH_UNIX).getFileName();
}

std::string FileUtil::GetParentDirectory(const std::string& path)
{
    // A trailing slash marks a folder, so "/a/b.txt" and "/a/b/" both give "/a/".
    return Poco::Path(path, Poco::Path::PATH_UNIX).parent().toString(Poco::Path::PATH_UNIX);
}

std::vector<std::string> FileUtil::ListDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    Poco::File(directory).list(names);
    return names;
}

bool FileUtil::DeleteFile(const std::string& path, bool recursive)
{
    try {
        Poco::File(path).remove(recursive);
        return true;
    } catch (const Poco::Exception& e) {
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
        LoggerLog::Error(kTag, "Delete file failed. file:[" + path + "] [" + e.displayText() + "]");
        return false;
    }
}

bool FileUtil::CreateDirectory(const std::string& path, bool recursive)
{
    try {
        Poco::File folder(path);
        if (recursive) {
            folder.createDirectories();
            // createDirectories accepts a file of that name as done.
            if (!folder.isDirectory())
                throw Poco::FileExistsException(path);
            return true;
        }
        return folder.createDirectory();
    } catch (const Poco::Exception& e) {
        // During the write test this report can come back into the folder getters on the same
        // thread, so no caller may hold mutex_ here.
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
        LoggerLog::Error(kTag, "Create directory failed. file:[" + path + "] [" + e.displayText() + "]");
        return false;
    }
}

bool FileUtil::ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string* error)
{
    // Sets the reason and returns false, so an error path ends in one statement. The caller's text
    // is then empty, as it is filled only at the very end.
    auto fail = [error](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    text.clear();
    // Non-blocking, so that a pipe planted under the name cannot hold up the
    // open; the type is checked on the opened file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open file [" + path + "]: " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file [" + path + "]");
    }
    const std::string tooLarge = "file larger than " + std::to_string(maxBytes) + " bytes [" + path + "]";
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        ::close(fd);
        return fail(tooLarge);
    }
    // The size may change while reading: at most one byte past the limit is
    // read, which tells a file that grew too large.
    std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t done = 0;
    // A steady 10-byte file gets an 11-byte buffer: one read can fill 10 bytes, the next returns 0
    // and ends the loop without growing.
    while (true) {
        if (done == data.size()) {
            if (data.size() > maxBytes)
                break;
            // With a limit of 5000, a full 11-byte buffer grows to 4118 and then to 5001, where it
            // stops. Files that report size 0 but have content, as under /proc, are read whole
            // this way.
            data.resize(std::min(maxBytes + 1, data.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, &data[done], data.size() - done);
        // A signal arrived before any data was read; nothing is lost by trying again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Built before the close, which could change errno.
            const std::string reason = std::string("read failed [") + path + "]: " + std::strerror(errno);
            ::close(fd);
            return fail(reason);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Reached with maxBytes + 1 bytes when the file grew past the limit during the read.
    if (done > maxBytes)
        return fail(tooLarge);
    // Cuts off the unused zero bytes at the end of the buffer.
    data.resize(done);
    text.swap(data);
    return true;
}

} // namespace tarn

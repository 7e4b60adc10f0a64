#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;

// Where the system keeps its files, and the few file operations it needs.
//
// Data that grows (databases, logs) lives below the data home on the SD card,
// "<SdcardPath>/marondehome"; when the card cannot be written at the first
// use, the data home is "/tmp/marondehome" for the rest of the run.
// Configuration and device definitions live below
// "/usr/local/etc/marondehome". Every fixed box path is prefixed by the box
// root (the environment variable TARN_BOX_ROOT, read once, empty on the box),
// so tests and the demo run below a temporary folder.
//
// Getters may be called from any thread.
class FileUtil
{
public:
    static const std::string kTag;           // "FileUtil"
    static const std::string kHomeName;      // "marondehome"
    static const std::string kWriteTestName; // "write_test"

    // The SD-card folder where no source is installed.
    static const std::string kDefaultSdcardPath; // "/media/sdcard" below the box root

    static FileUtil* GetInstance();

    // Where the SD-card folder comes from (the logger settings, which sit
    // above this class). Installed once at start, before the first folder
    // getter; until then the default folder is used.
    using SdcardPathSource = std::function<std::string()>;
    static void SetSdcardPathSource(SdcardPathSource source);
    virtual ~FileUtil();

    FileUtil(const FileUtil&) = delete;
    FileUtil& operator=(const FileUtil&) = delete;

    // The data home, worked out once at the first call (write test of the
    // card folder, fall-back below /tmp) and never moved afterwards.
    std::string GetBaseDirectory();
    // Not created.
    std::string GetDatabaseDirectory();
    std::string GetLogDirectory();
    // Created with their parents on every call; a failure is logged and
    // reported by CreateDirectory and the path is returned all the same.
    std::string GetStatusLogDirectory();
    std::string GetSummaryDirectory();
    std::string GetOutputControlHistoryDirectory();
    std::string GetOvgrRprHistoryDirectory();
    std::string GetEchonetDeviceLogDirectory();

    // Fixed paths; nothing is created or tested.
    std::string GetSettingsXmlDirectory() const;
    std::string GetSystemSettingXmlPath() const;
    std::string GetDefaultSystemSettingXmlPath() const;
    std::string GetLoggerSettingXmlPath() const;
    std::string GetDeviceXmlDirectory() const;

    // The write test of "<SdcardPath>/marondehome", made anew on every call.
    bool CheckSdCard();

    // The value of TARN_BOX_ROOT at the first call, without a trailing "/".
    static const std::string& GetBoxRoot();
    // A fixed box path below the box root ("/tmp" gives "<root>/tmp").
    static std::string BoxPath(const std::string& absolutePath);

    // True when a file can be created in the folder (created first).
    static bool CheckWritable(const std::string& directory);
    // False for an empty path.
    static bool Exists(const std::string& path);
    // The path with its links and dot components resolved; empty when some
    // part of it is missing. The result is taken from the heap, not from a
    // buffer on the calling thread's stack, which would stay resident at
    // that depth in every thread that ever resolved a path.
    static std::string RealPath(const std::string& path);
    // The last component in Unix form; empty for an empty path or a path
    // ending in "/".
    static std::string GetFileName(const std::string& path);
    // The parent folder in Unix form, ending with "/".
    static std::string GetParentDirectory(const std::string& path);
    // Entry names without "." and "..", in the order the system gives them.
    // A missing or unreadable folder throws Poco::FileException (callers
    // catch it).
    static std::vector<std::string> ListDirectory(const std::string& directory);
    // Removes a file, or a folder (with its contents when recursive). False,
    // with an Error line and the file-operation system error, on failure,
    // a missing path included.
    static bool DeleteFile(const std::string& path, bool recursive);
    // Recursive: true when the folder exists afterwards. Not recursive: true
    // only when the last level was created now (false, silently, when it
    // already existed). A file-system error gives false with an Error line
    // and the file-operation system error.
    static bool CreateDirectory(const std::string& path, bool recursive);
    // Reads a whole file into text when it is a regular file (a symbolic
    // link is followed) of at most maxBytes. False, with the reason in
    // *error when given, for anything else: a missing file, a device, a
    // pipe or a folder, or a file larger than the limit. Logs nothing.
    static bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                std::string* error = nullptr);

protected:
    // The system uses GetInstance; a separate object works out its own data
    // home (tests).
    FileUtil();

private:
    friend class SingletonHolder<FileUtil>;

    std::string GetCreatedDatabaseDirectory(const std::string& name);
    // True with the data home, or the folder under test for a call made
    // from inside the write test; waits while another thread tests.
    bool KnownOrWait(std::unique_lock<std::mutex>& lock, std::string* home);
    std::string GetFallbackDirectory();
    static std::string GetSdcardPath();

    std::mutex mutex_;
    std::condition_variable decided_;
    std::string dataHome_;
    bool tested_ = false;
    std::thread::id tester_;
    std::string candidate_;
};

} // namespace tarn

#include "command/transfer_path_check.h"

#include "common/file_util.h"
#include "log/error_rate_log.h"
#include "log/logger_log.h"
#include "log/raw_data_log.h"

#include <sys/stat.h>

#include <climits>

namespace tarn {
namespace {

const std::string kTmpDirectory = "/tmp";
// The side files of a store file.
const std::string kJournalSuffix = "-journal";
const std::string kWalSuffix = "-wal";
const std::string kSharedMemorySuffix = "-shm";

// Longer paths or names fail in the system calls anyway; refusing them
// first keeps them out of those calls and their error lines.
bool FitsFileSystem(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return false;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > NAME_MAX)
            return false;
        start = end + 1;
    }
    return true;
}

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat info {};
    // lstat, so that a dangling link counts as there and is refused by
    // FileUtil::RealPath instead of being written through.
    return ::lstat(path.c_str(), &info) == 0;
}

// "x/", "x/." and "x/.." name x, or its parent, as a folder.
bool NamesFolder(const std::string& path)
{
    const auto endsWith = [&path](const std::string& end) {
        return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith("/") || endsWith("/.") || endsWith("/..");
}

std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// True when the resolved path lies strictly inside the folder.
bool IsInside(const std::string& resolved, const std::string& folder)
{
    if (folder.empty() || folder == "/")
        return false;
    return resolved.size() > folder.size() + 1 && resolved.compare(0, folder.size(), folder) == 0 &&
           resolved[folder.size()] == '/';
}

std::string Join(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + parts[i];
    return path.empty() ? std::string("/") : path;
}

} // namespace

std::string TransferPathCheck::ResolvedOrAsIs(const std::string& path)
{
    std::string resolved = Resolve(path);
    return resolved.empty() ? path : resolved;
}

bool TransferPathCheck::IsAllowed(const std::string& path)
{
    const std::string resolved = Resolve(path);
    if (resolved.empty())
        return false;
    for (const std::string& folder : AllowedFolders()) {
        if (IsInside(resolved, folder))
            return true;
    }
    return false;
}

bool TransferPathCheck::IsAllowedDestination(const std::string& path)
{
    if (!IsAllowed(path))
        return false;
    const std::string resolved = Resolve(path);
    // The transfer writes the remote file's own name into a folder, which
    // no check of this path could judge.
    if (IsFolder(resolved))
        return false;
    FileUtil* files = FileUtil::GetInstance();
    const std::string settings = files->GetLoggerSettingXmlPath();
    const std::string resolvedSettings = Resolve(settings);
    if (resolved == settings || (!resolvedSettings.empty() && resolved == resolvedSettings))
        return false;
    // A hard link of the settings file elsewhere is the same file.
    if (SameFile(resolved, settings))
        return false;
    // The settings folder also holds the files the logger keeps aside,
    // which may be the operator's only copy of the settings.
    if (IsInside(resolved, ResolvedOrAsIs(files->GetSettingsXmlDirectory())) &&
        resolved != ResolvedOrAsIs(files->GetSystemSettingXmlPath()) &&
        resolved != ResolvedOrAsIs(files->GetDefaultSystemSettingXmlPath()))
        return false;
    // The logger writes its logs through files it keeps open: a file put in
    // one's place would get none of the later lines.
    const std::string logs = ResolvedOrAsIs(files->GetLogDirectory());
    for (const std::string& name :
         {LoggerLog::kFileName, LoggerLog::kInfoFileName, RawDataLog::kFileName, ErrorRateLog::kFileName}) {
        const std::string log = logs + "/" + name;
        if (resolved == log || SameFile(resolved, log))
            return false;
    }
    // The store would take such a file for its own journal on opening a
    // day file and roll it into the rows.
    for (const std::string& side : {kJournalSuffix, kWalSuffix, kSharedMemorySuffix}) {
        if (resolved.size() >= side.size() && resolved.compare(resolved.size() - side.size(), side.size(), side) == 0)
            return false;
    }
    return true;
}

std::vector<std::string> TransferPathCheck::AllowedFolders()
{
    FileUtil* files = FileUtil::GetInstance();
    std::vector<std::string> folders;
    for (const std::string& folder : {files->GetBaseDirectory(), files->GetDeviceXmlDirectory(),
                                      files->GetSettingsXmlDirectory(), FileUtil::BoxPath(kTmpDirectory)})
        folders.push_back(ResolvedOrAsIs(folder));
    return folders;
}

std::string TransferPathCheck::Resolve(const std::string& path)
{
    if (path.empty() || path[0] != '/' || !FitsFileSystem(path))
        return std::string();
    const std::vector<std::string> parts = Components(path);
    // The longest part that exists is resolved by the system, ".." and links
    // included.
    std::size_t existing = parts.size();
    while (existing > 0 && !Exists(Join(parts, existing)))
        --existing;
    std::string resolved = FileUtil::RealPath(Join(parts, existing));
    if (resolved.empty())
        return std::string();
    // A file named as a folder ("SystemSetting.xml/", "Logger.log/new")
    // names nothing; the file itself must not be taken for it.
    if ((existing < parts.size() || NamesFolder(path)) && !IsFolder(resolved))
        return std::string();
    for (std::size_t i = existing; i < parts.size(); ++i) {
        if (parts[i] == "..")
            return std::string();
        resolved += (resolved == "/" ? "" : "/") + parts[i];
    }
    return resolved;
}

} // namespace tarn

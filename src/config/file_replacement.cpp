/*
 * Lets a writer fill a temporary file or folder beside a destination and then moves the result
 * into place with rename. The constructor makes the temporary, IsReady tells whether that worked,
 * WritePath says where to write and Commit moves it. An empty temporary_ means there is nothing to
 * move or remove: Commit and Discard both test it, so a second Commit returns false and the
 * destructor has nothing to do after the first. RemoveLeftovers recognises abandoned temporaries
 * by the name that Template builds, so Template and IsTemporaryName must change together.
 */
#include "config/file_replacement.h"

#include "log/log_text.h"
#include "log/logger_log.h"

#include <Poco/File.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace tarn {
namespace {

const std::string kTag = "FileReplacement";
const std::string kInfix = ".transfer-";
const std::string kUnique = "XXXXXX";
// What a new file gets (the mode a copy makes under the usual umask).
constexpr mode_t kNewFileMode = 0644;

// The destination without a trailing "/".
std::string Trimmed(const std::string& path)
{
    // With the slash left on, "/a/b/" would split into folder "/a/b" and an empty name, and the
    // temporary would land inside the destination instead of beside it. A lone "/" is kept.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

// "<folder>/.<name>.transfer-XXXXXX", the name shortened so that the whole
// stays a name the file system takes.
std::string Template(const std::string& destination)
{
    const std::string::size_type slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
    std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    // With a NAME_MAX of 255 this leaves 255 - 1 - 10 - 6 = 238 characters for the name; the 1 is
    // the leading dot.
    const std::size_t room = NAME_MAX - 1 - kInfix.size() - kUnique.size();
    if (name.size() > room)
        name.resize(room);
    return folder + "/." + name + kInfix + kUnique;
}

std::string Made(std::vector<char>& buffer)
{
    return std::string(buffer.data());
}

} // namespace

FileReplacement::FileReplacement(const std::string& destination, Kind kind)
    : destination_(Trimmed(destination)), kind_(kind)
{
    const std::string pattern = Template(destination_);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp and mkostemp replace the X characters in place, so they need a writable buffer that
    // ends in a null character.
    buffer.push_back('\0');
    if (kind_ == Kind::Folder) {
        if (::mkdtemp(buffer.data()) != nullptr)
            temporary_ = Made(buffer);
    } else {
        const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
        if (fd >= 0) {
            temporary_ = Made(buffer);
            struct stat existing {};
            // mkostemp creates the file with mode 0600, and rename would carry that over to the
            // destination. fchmod gives it the mode of the file it replaces, and is not subject to
            // the umask.
            const mode_t mode =
                ::stat(destination_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : kNewFileMode;
            ::fchmod(fd, mode);
            ::close(fd);
        }
    }
    if (temporary_.empty())
        LoggerLog::Error(kTag, "No temporary file beside [" + LogText::Cut(destination_) + "] [" +
                                   std::strerror(errno) + "]");
}

FileReplacement::~FileReplacement()
{
    Discard();
}

bool FileReplacement::IsReady() const
{
    return !temporary_.empty();
}

std::string FileReplacement::WritePath() const
{
    return kind_ == Kind::Folder ? temporary_ + "/" : temporary_;
}

bool FileReplacement::Commit()
{
    if (temporary_.empty())
        return false;
    bool moved = true;
    if (kind_ == Kind::File) {
        moved = std::rename(temporary_.c_str(), destination_.c_str()) == 0;
        // The temporary name no longer exists after the rename; clearing it leaves Discard nothing
        // to do.
        if (moved)
            temporary_.clear();
    } else {
        try {
            std::vector<std::string> names;
            Poco::File(temporary_).list(names);
            for (const std::string& name : names) {
                const std::string from = temporary_ + "/" + name;
                const std::string to = destination_ + "/" + name;
                // After the first failed rename the && skips the remaining ones. Files already
                // moved stay in the destination, and Discard removes the rest.
                moved = moved && std::rename(from.c_str(), to.c_str()) == 0;
            }
        } catch (const std::exception&) {
            moved = false;
        }
    }
    if (!moved)
        LoggerLog::Error(kTag, "Replace failed [" + LogText::Cut(destination_) + "] [" + std::strerror(errno) + "]");
    Discard();
    return moved;
}

bool FileReplacement::IsTemporaryName(const std::string& name)
{
    // For ".a.xml.transfer-Ab12Cd" the infix starts at 6 and the length is 6 + 10 + 6 = 22, so it
    // matches. The search runs from the end because the destination's own name may contain the
    // infix.
    const std::string::size_type infix = name.rfind(kInfix);
    return name.size() > 1 && name[0] == '.' && infix != std::string::npos && infix > 0 &&
           name.size() == infix + kInfix.size() + kUnique.size();
}

int FileReplacement::RemoveLeftovers(const std::string& folder, bool recursive)
{
    std::vector<std::string> names;
    try {
        Poco::File(folder).list(names);
    } catch (const std::exception&) {
        // No folder, nothing left in it.
        return 0;
    }
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat describes a link itself, so a link to a folder is not S_ISDIR below and is not
        // descended into.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (IsTemporaryName(name)) {
            try {
                Poco::File(path).remove(true);
                LoggerLog::Info(kTag, "Removed a transfer's leftover. [" + LogText::Cut(path) + "]");
                ++removed;
            } catch (const std::exception&) {
                LoggerLog::Warn(kTag, "Leftover not removed. [" + LogText::Cut(path) + "]");
            }
        } else if (recursive && S_ISDIR(info.st_mode)) {
            removed += RemoveLeftovers(path, true);
        }
    }
    return removed;
}

void FileReplacement::Discard()
{
    if (temporary_.empty())
        return;
    try {
        Poco::File(temporary_).remove(true);
    } catch (const std::exception&) {
        // Gone already, or a folder the writer filled with what it may not
        // remove; nothing else reads the temporary name.
    }
    temporary_.clear();
}

} // namespace tarn

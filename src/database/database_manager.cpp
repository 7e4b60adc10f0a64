#include "database/database_manager.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

DatabaseManager::~DatabaseManager() = default;

bool DatabaseManager::IsExistFile(const std::string& path)
{
    // Asked without opening: closing any descriptor of a file drops every
    // POSIX lock this process holds on it, SQLite's included, and another
    // process could then delete the write-ahead log under an open connection.
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

bool DatabaseManager::IsPresent(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

} // namespace tarn

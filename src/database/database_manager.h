#pragma once

#include <string>

namespace tarn {

// The base of the SQLite stores. It keeps nothing; each store owns its
// connection (a StoreConnection) and its lock.
class DatabaseManager
{
public:
    DatabaseManager() = default;
    virtual ~DatabaseManager();

    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // True when a regular file at path may be read; the file is neither
    // opened nor created.
    static bool IsExistFile(const std::string& path);
    // True when anything (a file, a folder) is at path, readable or not;
    // asked the same way. A day file that is there but does not open is
    // then reported by the opening instead of passed over unseen.
    static bool IsPresent(const std::string& path);
};

} // namespace tarn

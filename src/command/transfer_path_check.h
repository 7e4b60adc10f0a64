#pragma once

#include <string>
#include <vector>

namespace tarn {

// Where the file commands may read or write on the box: below the data home,
// the device-definition folder, the settings folder or the temporary folder
// (all below the box root). Requests come from anyone on the network, so a
// path is judged by the file it really names: it must be absolute, and it is
// judged after "." and ".." and every symbolic link of its existing part are
// resolved. The part that does not exist yet may hold no "..", and a file
// may not be named as a folder ("file/", "file/name"). A path longer than
// the file system takes is refused before any file call.
class TransferPathCheck
{
public:
    virtual ~TransferPathCheck() = default;

    // True when the path lies strictly inside one of the folders.
    static bool IsAllowed(const std::string& path);
    // IsAllowed, the path is not an existing folder, and it does not name the
    // logger settings file (by its resolved path or, for an existing file, by
    // the file itself): that file names the programs and scripts the logger
    // runs, so a fetched file must never take its place. A folder is refused
    // because the transfer would write into it under the remote file's name.
    // In the settings folder only the plant settings files (SystemSetting.xml,
    // DefaultSystemSetting.xml) are destinations, no name ends like the
    // side file of a store ("-journal", "-wal", "-shm"), and the log files
    // the logger keeps open are none.
    static bool IsAllowedDestination(const std::string& path);

    // The folders, resolved where they exist.
    static std::vector<std::string> AllowedFolders();
    // The path with its existing part resolved; empty when it is relative or
    // cannot be resolved (a dangling link, a link loop, ".." past a missing
    // folder).
    static std::string Resolve(const std::string& path);
    // Resolve, or the path as it stands when it cannot be resolved.
    static std::string ResolvedOrAsIs(const std::string& path);
};

} // namespace tarn

#pragma once

#include <string>

namespace tarn {

// A file that is written from outside input (a transfer onto the box) is
// replaced whole or not at all. The writer writes to a temporary name beside
// the destination, in the same folder and so on the same file system, and
// only Commit renames it over the destination. Until then the destination
// stays byte for byte as it was; the temporary goes with this object unless
// it was committed. For a folder destination the temporary is a folder
// beside it, and Commit moves each file of it into the destination, each
// one whole.
class FileReplacement
{
public:
    enum class Kind { File, Folder };

    // Makes the temporary file or folder; see IsReady.
    FileReplacement(const std::string& destination, Kind kind);
    virtual ~FileReplacement();

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when no temporary could be made beside the destination.
    bool IsReady() const;
    // Where the writer writes: the temporary file, or the temporary folder
    // ending with "/".
    std::string WritePath() const;
    // Puts what was written in the destination's place. False, with the
    // temporary removed and the destination as it was (for a folder: the
    // files not yet moved), when it cannot.
    bool Commit();

    // Removes the temporaries a process that ended half way left in the
    // folder (and, with recursive, in its folders, links not followed);
    // the number removed. Only while no replacement of this run writes
    // there, that is at start.
    static int RemoveLeftovers(const std::string& folder, bool recursive);
    // True for the name of a temporary file or folder.
    static bool IsTemporaryName(const std::string& name);

private:
    void Discard();

    std::string destination_;
    Kind kind_;
    std::string temporary_;
};

} // namespace tarn

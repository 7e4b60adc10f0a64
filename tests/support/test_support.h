#pragma once

#include <string>

namespace tarn {
namespace test {

// A fresh, empty folder under the system temp folder, removed when the object
// goes away. Tests that write files put them here and nowhere else.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a file or folder below the temporary folder.
    std::string operator/(const std::string& relative) const;

private:
    std::string path_;
};

// Path of a file under tests/fixtures.
std::string FixturePath(const std::string& relative);

// Writes text to a file, creating its folders; returns false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

// Reads a whole file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

} // namespace test
} // namespace tarn

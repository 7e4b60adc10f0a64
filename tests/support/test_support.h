#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing {
class Environment;
} // namespace testing

namespace tarn {
namespace test {

// How many times part stands in text, the occurrences not overlapping.
inline std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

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

// Points TARN_BOX_ROOT at a fresh temporary folder, which goes away with the
// object; the variable is left as it is then.
class ScopedBoxRoot
{
public:
    ScopedBoxRoot();
    ScopedBoxRoot(const ScopedBoxRoot&) = delete;
    ScopedBoxRoot& operator=(const ScopedBoxRoot&) = delete;

    const std::string& Path() const { return root_.Path(); }

private:
    TempDir root_;
};

// Registers a test environment that gives the test binary a ScopedBoxRoot
// from the call until the tests end. Called from a namespace-scope
// initialiser, the root is set before anything reads it.
::testing::Environment* AddBoxRootEnvironment();

// Runs a test in the time zone it names (a POSIX TZ text such as "JST-9")
// and puts the previous zone back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadZone_ = false;
    std::string oldZone_;
};

// Collects what the log writes to the console while it lives, by default
// with Debug lines on; a level of 0 or more is set for that time (1, the
// default level, is put back after), a negative one leaves the level alone.
class LogCapture
{
public:
    explicit LogCapture(int level = 0);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Ends the capture on first call and returns what was written.
    const std::string& Text();
    bool Contains(const std::string& part) { return Text().find(part) != std::string::npos; }

private:
    bool capturing_ = true;
    bool levelSet_ = false;
    std::string text_;
};

// Path of a file under tests/fixtures.
std::string FixturePath(const std::string& relative);

// Writes text to a file, creating its folders; returns false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

// Reads a whole file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

// True when every text occurs in the log after the one before it; on failure
// `missing` (when given) names the first text not found in that order.
bool InOrder(const std::string& log, const std::vector<std::string>& texts, std::string* missing);

} // namespace test
} // namespace tarn

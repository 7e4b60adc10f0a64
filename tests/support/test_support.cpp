/*
 * Gives tests scoped control over process-wide state, namely environment variables, the log level
 * and stdout, next to helpers for temporary folders and text files. The scoped types make their
 * change in the constructor, so an object's lifetime marks the span it covers. A log capture can
 * end sooner, through Text(), which its destructor also calls.
 */
#include "support/test_support.h"

#include "log/logger_log.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tarn {
namespace test {

TempDir::TempDir()
{
    std::string pattern = Poco::Path::temp() + "tarn-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // An exception leaving a destructor would end the whole test program.
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string TempDir::operator/(const std::string& relative) const
{
    return path_ + "/" + relative;
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone)
{
    const char* old = std::getenv("TZ");
    // An unset TZ differs from an empty one, so the destructor must know which to restore.
    hadZone_ = old != nullptr;
    if (hadZone_)
        oldZone_ = old;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (hadZone_)
        ::setenv("TZ", oldZone_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

LogCapture::LogCapture(int level)
{
    if (level >= 0) {
        LoggerLog::SetLogLevel(level);
        levelSet_ = true;
    }
    // Text still buffered from before would otherwise land in the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
}

LogCapture::~LogCapture()
{
    // Ends the capture first, or the report below would be swallowed too.
    Text();
    // The capture also swallowed the messages of any expectation that failed
    // meanwhile: show them.
    if (testing::Test::HasFailure())
        std::printf("--- captured output ---\n%s--- end of captured output ---\n", text_.c_str());
    if (levelSet_)
        LoggerLog::SetLogLevel(1);
}

const std::string& LogCapture::Text()
{
    // Both flushes come before the capture ends, or pending lines would be missing from text_;
    // later calls return the stored text.
    if (capturing_) {
        LoggerLog::FlushLogs();
        std::fflush(stdout);
        text_ = testing::internal::GetCapturedStdout();
        capturing_ = false;
    }
    return text_;
}

ScopedBoxRoot::ScopedBoxRoot()
{
    ::setenv("TARN_BOX_ROOT", root_.Path().c_str(), 1);
}

namespace {

class BoxRootEnvironment : public ::testing::Environment
{
public:
    BoxRootEnvironment()
        : root_(std::make_unique<ScopedBoxRoot>())
    {
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<ScopedBoxRoot> root_;
};

} // namespace

::testing::Environment* AddBoxRootEnvironment()
{
    // googletest takes ownership of the environment and deletes it.
    return ::testing::AddGlobalTestEnvironment(new BoxRootEnvironment);
}

std::string FixturePath(const std::string& relative)
{
    return std::string(TARN_FIXTURE_DIR) + "/" + relative;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    try {
        Poco::Path p(path);
        Poco::File(p.parent()).createDirectories();
    } catch (...) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool InOrder(const std::string& log, const std::vector<std::string>& texts, std::string* missing)
{
    size_t from = 0;
    for (const std::string& text : texts) {
        const size_t at = log.find(text, from);
        if (at == std::string::npos) {
            if (missing != nullptr)
                *missing = text;
            return false;
        }
        // The search resumes past the match, so {"ab", "ba"} fails on "aba": it goes on from 2,
        // but "ba" starts at 1.
        from = at + text.size();
    }
    return true;
}

} // namespace test
} // namespace tarn

#include "support/test_support.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tarn {
namespace test {

TempDir::TempDir()
{
    std::string pattern = Poco::Path::temp() + "tarn-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string TempDir::operator/(const std::string& relative) const
{
    return path_ + "/" + relative;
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

} // namespace test
} // namespace tarn

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tarn {
namespace bench {

// The box folders of a benchmark run lie below a fresh temporary root (below
// TARN_BENCH_DIR when set, to measure a real card), set before anything
// reads it and removed at the end.
class BenchBoxRoot
{
public:
    BenchBoxRoot()
    {
        const char* given = std::getenv("TARN_BENCH_DIR");
        std::filesystem::path base = given != nullptr ? given : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tarn-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) {
            path_ = buffer.data();
            ::setenv("TARN_BOX_ROOT", path_.c_str(), 1);
        }
    }
    ~BenchBoxRoot()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    BenchBoxRoot(const BenchBoxRoot&) = delete;
    BenchBoxRoot& operator=(const BenchBoxRoot&) = delete;

private:
    std::string path_;
};

} // namespace bench
} // namespace tarn

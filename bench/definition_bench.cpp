/*
 * Times how long the device-definition factory takes to load one definition from a given path and
 * to search a folder of 100 definitions, once without a match and once with a single match. A
 * global object points the box root at a temporary folder before main runs, and its destructor
 * removes that folder at exit. The two searches share the folder, which FillFolder writes before
 * their timed loops from copies of one test fixture.
 */
#include <benchmark/benchmark.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/file_util.h"
#include "device/device_operation_factory.h"

namespace {

using namespace tarn;

// A box root of its own below /tmp, set before anything reads it, so the
// definition folder the factory searches is the bench's.
class BenchBoxRoot
{
public:
    BenchBoxRoot()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal. On failure path_ stays empty and the environment is left alone.
        char pattern[] = "/tmp/tarn-definition-bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            path_ = pattern;
            ::setenv("TARN_BOX_ROOT", path_.c_str(), 1);
        }
    }
    ~BenchBoxRoot()
    {
        // Poco::File::remove throws on failure, and an exception leaving a destructor would end
        // the process.
        try {
            if (!path_.empty()) {
                Poco::File(path_).remove(true);
            }
        } catch (...) {
        }
    }

private:
    std::string path_;
};

const BenchBoxRoot g_boxRoot;

std::string FixturePath()
{
    // The first parent() drops the file name and the second drops bench, which leaves the source
    // root with its trailing slash. The path is fixed at compile time, so the sources must still
    // be there at run time.
    return Poco::Path(__FILE__).parent().parent().toString() + "tests/fixtures/devices/tarn_power_tp55k_rtu.xml";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 100 definitions of as many manufacturers in the device-definition folder.
void FillFolder()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count, and two benchmarks need the folder, so the files are written only once per process.
    static bool filled = false;
    if (filled) {
        return;
    }
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    Poco::File(folder).createDirectories();
    const std::string text = ReadAll(FixturePath());
    const std::string maker = "<lggrdev:Manufacturer>Tarn Power</lggrdev:Manufacturer>";
    for (int i = 0; i < 100; ++i) {
        std::string copy = text;
        // Each copy gets a manufacturer of its own: i = 57 writes device57.xml with Maker57, the
        // one BM_SearchHundredFilesForOne asks for. The element text must match exactly, or the
        // copy keeps its manufacturer.
        const auto at = copy.find(maker);
        if (at != std::string::npos) {
            copy.replace(at, maker.size(),
                         "<lggrdev:Manufacturer>Maker" + std::to_string(i) + "</lggrdev:Manufacturer>");
        }
        std::ofstream(folder + "/device" + std::to_string(i) + ".xml") << copy;
    }
    filled = true;
}

void BM_LoadOneDefinition(benchmark::State& state)
{
    const std::string path = FixturePath();
    for (auto _ : state) {
        auto definition = DeviceOperationFactory::CreateDeviceOperation("0103", path);
        if (!definition) {
            state.SkipWithError("fixture did not load");
            break;
        }
        benchmark::DoNotOptimize(definition);
    }
}
BENCHMARK(BM_LoadOneDefinition);

// No file matches: every one of the 100 files is parsed.
void BM_SearchHundredFilesWithoutMatch(benchmark::State& state)
{
    FillFolder();
    DeviceOperationFactory* factory = DeviceOperationFactory::GetInstance();
    for (auto _ : state) {
        auto definition = factory->GetDeviceOperation("Nobody", "TP-55K", "1.2");
        benchmark::DoNotOptimize(definition);
    }
}
BENCHMARK(BM_SearchHundredFilesWithoutMatch)->Unit(benchmark::kMillisecond);

// One file matches, wherever the folder listing puts it.
void BM_SearchHundredFilesForOne(benchmark::State& state)
{
    FillFolder();
    DeviceOperationFactory* factory = DeviceOperationFactory::GetInstance();
    for (auto _ : state) {
        auto definition = factory->GetDeviceOperation("Maker57", "TP-55K", "1.3");
        if (!definition) {
            state.SkipWithError("no match");
            break;
        }
        benchmark::DoNotOptimize(definition);
    }
}
BENCHMARK(BM_SearchHundredFilesForOne)->Unit(benchmark::kMillisecond);

} // namespace

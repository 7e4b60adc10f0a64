#include "app/process/logger_process.h"
#include "common/process_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tarn {
namespace test {
namespace {

// The box's cloud messaging library needs the MQTT client loaded, although
// the logger calls none of its functions: the linker must keep it.
TEST(LoggerBinary, NeedsTheMqttClientLibrary)
{
    std::string binary = LoggerProcess::BinaryPath();
    ASSERT_TRUE(FileExists(binary)) << binary;
    std::string dynamic;
    ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/readelf", {"-d", binary}, dynamic));
    bool needed = false;
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);)
        needed = needed || (Contains(line, "(NEEDED)") && Contains(line, "Shared library: [libpaho-mqtt3c.so"));
    EXPECT_TRUE(needed) << dynamic;
}

} // namespace
} // namespace test
} // namespace tarn

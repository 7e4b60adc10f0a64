#pragma once

#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "log/error_rate_log.h"
#include "log/logger_log.h"
#include "log/raw_data_log.h"
#include "support/test_support.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace test {

// Every fixed box folder of the log tests lies below a fresh temporary root,
// set before anything reads it.
class LogBoxRootEnvironment : public ::testing::Environment
{
public:
    LogBoxRootEnvironment()
        : root_(std::make_unique<TempDir>())
    {
        ::setenv("TARN_BOX_ROOT", root_->Path().c_str(), 1);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<TempDir> root_;
};

inline ::testing::Environment* const g_logBoxRoot = ::testing::AddGlobalTestEnvironment(new LogBoxRootEnvironment);

using SettingList = std::vector<std::pair<std::string, std::string>>;

inline std::string LogDirectory()
{
    return FileUtil::GetInstance()->GetLogDirectory();
}

inline std::string LogPath(const std::string& name)
{
    return LogDirectory() + "/" + name;
}

// Starts the three logs afresh over an empty log folder, from the default
// settings with the given changes.
inline void StartLogs(const SettingList& changes)
{
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    settings->SetDefaults();
    for (const auto& change : changes)
        settings->SetValue(change.first, change.second);
    settings->Save();
    Poco::File folder(LogDirectory());
    if (folder.exists())
        folder.remove(true);
    LoggerLog::Init();
    RawDataLog::Init();
    ErrorRateLog::Init();
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadTextFile(path));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The lines of a log file without their time stamp: "[INFO] Tag message".
inline std::vector<std::string> ReadMessages(const std::string& path)
{
    std::vector<std::string> messages;
    for (const std::string& line : ReadLines(path)) {
        std::string::size_type end = line.find(" UTC] ");
        messages.push_back(end == std::string::npos ? line : line.substr(end + 6));
    }
    return messages;
}

} // namespace test
} // namespace tarn

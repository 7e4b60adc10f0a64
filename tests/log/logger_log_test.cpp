/*
 * Checks what LoggerLog puts into the main log, the info log and the console under different
 * settings. Tests that write lines first call StartLogs, which saves fresh settings, empties the
 * log folder and initialises the logs again, so no line of an earlier test is left. They then log
 * through the static calls and read the files back. With buffering on, FlushLogs has to come
 * before a line can be read from a file; with buffering off it can be read at once.
 */
#include "log/logger_log.h"

#include "log/log_test_support.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace tarn {
namespace {

using test::LogPath;
using test::ReadLines;
using test::ReadMessages;
using test::StartLogs;

// Used where a test reads a file straight after logging, without FlushLogs in between.
const test::SettingList kUnbuffered = {{kLoggerSettingEnableLogBufferedIO, "0"}};

// Writes in rising severity, so a threshold shows up as the missing front part of the list that
// Names returns.
void WriteOneOfEach()
{
    LoggerLog::Debug("LevelTest", "debug line");
    LoggerLog::Info("LevelTest", "info line");
    LoggerLog::Warn("LevelTest", "warn line");
    LoggerLog::Error("LevelTest", "error line");
    LoggerLog::Fatal("LevelTest", "fatal line");
}

// Joins the level tags: "[INFO] LevelTest info line" gives "[INFO]". A line without a bracket adds
// nothing, because npos + 1 wraps to 0 and substr then takes no characters.
std::string Names(const std::vector<std::string>& messages)
{
    std::string names;
    for (const std::string& message : messages)
        names += message.substr(0, message.find(']') + 1);
    return names;
}

TEST(LoggerLogTest, LinesCarryTheLayoutInUtcWhateverTheLocalZone)
{
    // POSIX zone strings count westwards, so JST-9 means nine hours ahead of UTC.
    test::ScopedTimeZone zone("JST-9");
    StartLogs(kUnbuffered);
    // The two timestamps bracket the call. epochTime drops the fraction of a second, so a line
    // logged in the same second as "before" still compares as equal and not as earlier.
    Poco::Timestamp before;
    LoggerLog::Info("LoggerManager", "Kill");
    Poco::Timestamp after;

    std::vector<std::string> lines = ReadLines(LogPath(LoggerLog::kFileName));
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    const std::regex layout(R"(^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC\] \[INFO\] LoggerManager Kill$)");
    ASSERT_TRUE(std::regex_match(lines[0], match, layout)) << lines[0];
    int zoneDifferential = 0;
    Poco::DateTime logged = Poco::DateTimeParser::parse("%Y-%m-%d %H:%M:%S", match[1].str(), zoneDifferential);
    // The stamp has whole seconds; a local time would be nine hours off.
    EXPECT_GE(logged.timestamp().epochTime(), before.epochTime()) << lines[0];
    EXPECT_LE(logged.timestamp().epochTime(), after.epochTime()) << lines[0];

    // The info log has to hold the very same line, time stamp included.
    std::vector<std::string> info = ReadLines(LogPath(LoggerLog::kInfoFileName));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], lines[0]);
}

// Under LC_ALL=POSIX a line holding a non-ASCII file name was written with
// "?" for each of its bytes.
TEST(LoggerLogTest, LinesKeepTheirUtf8TextWhateverTheLocale)
{
    // A null locale only queries the current name. It is copied into a string because a later
    // setlocale call may overwrite the buffer it points to, and the name is needed for the restore
    // at the end.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string name = "/media/sdcard/\xe8\xa8\xad\xe5\xae\x9a.xml \xc3\xa9t\xc3\xa9";
    const std::vector<std::string> locales = {"POSIX", "C", "C.UTF-8"};
    for (std::size_t i = 0; i < locales.size(); ++i) {
        // setlocale returns null for a locale the system does not have, such as C.UTF-8 on some
        // machines; that row is then skipped and does not fail.
        if (std::setlocale(LC_CTYPE, locales[i].c_str()) == nullptr)
            continue;
        StartLogs(kUnbuffered);
        LoggerLog::Warn("LoggerManager", "Failed to read. [" + name + "]");
        EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kFileName)),
                  std::vector<std::string>{"[WARN] LoggerManager Failed to read. [" + name + "]"})
            << "row " << i << " " << locales[i];
    }
    std::setlocale(LC_CTYPE, previous.c_str());
}

TEST(LoggerLogTest, ThresholdsFollowTheLevelSettingAndTheInfoLogKeepsInfo)
{
    struct Case
    {
        std::string logLevel;
        std::string enableInfoLog;
        std::string mainNames;
        // Checked apart from infoNames, since an empty list of names alone would not show whether
        // the file was created.
        bool infoLogExists;
        std::string infoNames;
        bool debugEnabled;
    };
    // Levels run from 0 for debug to 4 for fatal. The numbers 7 and -1 lie outside and act as 0,
    // while the text "abc" acts as 1. With level 2 the main log starts at WARN but the info log
    // still has INFO, and with level 0 the debug line stays out of the info log. EnableInfoLog "2"
    // switches that log on just as "1" does.
    const Case cases[] = {
        {"0", "1", "[DEBUG][INFO][WARN][ERROR][FATAL]", true, "[INFO][WARN][ERROR][FATAL]", true},
        {"1", "1", "[INFO][WARN][ERROR][FATAL]", true, "[INFO][WARN][ERROR][FATAL]", false},
        {"2", "1", "[WARN][ERROR][FATAL]", true, "[INFO][WARN][ERROR][FATAL]", false},
        {"4", "0", "[FATAL]", false, "", false},
        {"7", "0", "[DEBUG][INFO][WARN][ERROR][FATAL]", false, "", true},
        {"-1", "1", "[DEBUG][INFO][WARN][ERROR][FATAL]", true, "[INFO][WARN][ERROR][FATAL]", true},
        {"abc", "2", "[INFO][WARN][ERROR][FATAL]", true, "[INFO][WARN][ERROR][FATAL]", false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        StartLogs({{kLoggerSettingEnableLogBufferedIO, "0"},
                   {kLoggerSettingLogLevel, c.logLevel},
                   {kLoggerSettingEnableInfoLog, c.enableInfoLog}});
        WriteOneOfEach();
        const std::string row = "row " + std::to_string(i) + ": LogLevel " + c.logLevel + ", EnableInfoLog " +
                                c.enableInfoLog;
        EXPECT_EQ(Names(ReadMessages(LogPath(LoggerLog::kFileName))), c.mainNames) << row;
        EXPECT_EQ(FileUtil::Exists(LogPath(LoggerLog::kInfoFileName)), c.infoLogExists) << row;
        EXPECT_EQ(Names(ReadMessages(LogPath(LoggerLog::kInfoFileName))), c.infoNames) << row;
        EXPECT_EQ(LoggerLog::IsDebugEnabled(), c.debugEnabled) << row;
    }
}

// The new level takes effect without another Init. Level 0 lets "one" through, level 3 drops the
// warning "two" from the main log, and 12 is out of range and acts as 0, so "four" is written. The
// info log keeps its own threshold throughout: it gets "two" and "three" but neither debug line.
TEST(LoggerLogTest, SetLogLevelMovesTheMainThresholdOnly)
{
    StartLogs(kUnbuffered);
    LoggerLog::SetLogLevel(0);
    EXPECT_TRUE(LoggerLog::IsDebugEnabled());
    LoggerLog::Debug("LevelTest", "one");
    LoggerLog::SetLogLevel(3);
    EXPECT_FALSE(LoggerLog::IsDebugEnabled());
    LoggerLog::Warn("LevelTest", "two");
    LoggerLog::Error("LevelTest", "three");
    LoggerLog::SetLogLevel(12);
    EXPECT_TRUE(LoggerLog::IsDebugEnabled());
    LoggerLog::Debug("LevelTest", "four");

    EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kFileName)),
              (std::vector<std::string>{"[DEBUG] LevelTest one", "[ERROR] LevelTest three", "[DEBUG] LevelTest four"}));
    EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kInfoFileName)),
              (std::vector<std::string>{"[WARN] LevelTest two", "[ERROR] LevelTest three"}));
    // 4 is the highest level that is kept; 5 falls back to 0, as 12 did in SetLogLevel above.
    EXPECT_EQ(LoggerLog::ToLevel(4), 4);
    EXPECT_EQ(LoggerLog::ToLevel(5), 0);
}

TEST(LoggerLogTest, BufferedLinesReachTheFilesAtTheFlush)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "1"}});
    LoggerLog::Info("FlushTest", "held");
    EXPECT_TRUE(ReadLines(LogPath(LoggerLog::kFileName)).empty());
    EXPECT_TRUE(ReadLines(LogPath(LoggerLog::kInfoFileName)).empty());

    LoggerLog::FlushLogs();
    EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kFileName)), (std::vector<std::string>{"[INFO] FlushTest held"}));
    EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kInfoFileName)), (std::vector<std::string>{"[INFO] FlushTest held"}));

    // Buffering goes on after the flush.
    LoggerLog::Info("FlushTest", "again");
    // Still one line: the second is held until the next flush brings the count to two.
    EXPECT_EQ(ReadLines(LogPath(LoggerLog::kFileName)).size(), 1u);
    LoggerLog::FlushLogs();
    EXPECT_EQ(ReadLines(LogPath(LoggerLog::kFileName)).size(), 2u);
}

// The flush re-opened the files by name, so a log moved away came back as
// a new empty file (which UploadNormalLog then sent as the log).
TEST(LoggerLogTest, FlushWritesIntoTheMovedFileAndMakesNoNewOne)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "1"}});
    LoggerLog::Info("FlushTest", "before the move");
    const std::string main = LogPath(LoggerLog::kFileName);
    const std::string moved = main + ".moved";
    // An open file stays the same file when it is renamed, so the line still held in the buffer
    // has to turn up under the new name.
    ASSERT_EQ(0, std::rename(main.c_str(), moved.c_str()));
    LoggerLog::FlushLogs();
    EXPECT_FALSE(FileUtil::Exists(main));
    EXPECT_EQ(ReadMessages(moved), (std::vector<std::string>{"[INFO] FlushTest before the move"}));
    // The info log was not moved and is flushed where it is.
    EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kInfoFileName)),
              (std::vector<std::string>{"[INFO] FlushTest before the move"}));
}

TEST(LoggerLogTest, UnbufferedLinesAreWrittenAtOnce)
{
    StartLogs(kUnbuffered);
    LoggerLog::Warn("FlushTest", "now");
    EXPECT_EQ(ReadMessages(LogPath(LoggerLog::kFileName)), (std::vector<std::string>{"[WARN] FlushTest now"}));
    // Nothing is held back here, so the flush must not write the line a second time.
    LoggerLog::FlushLogs();
    EXPECT_EQ(ReadLines(LogPath(LoggerLog::kFileName)).size(), 1u);
}

TEST(LoggerLogTest, FilesRollAtTheirSizeKeepingTheirBackupCount)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "0"},
               {kLoggerSettingLoggerLogMaxFileSize, "1KB"},
               {kLoggerSettingLoggerLogMaxRollIndex, "2"},
               {kLoggerSettingEnableInfoLog, "0"}});
    // Each line takes 86 to 88 bytes with its stamp and newline, so 200 lines make about 17 KB.
    // That is far more than three files of 1 KB can hold, which forces the oldest backups to be
    // dropped.
    for (int i = 0; i < 200; ++i)
        LoggerLog::Info("RollTest", "line " + std::to_string(i) + " padded to make the file grow quickly");
    EXPECT_TRUE(FileUtil::Exists(LogPath("Logger.log")));
    EXPECT_TRUE(FileUtil::Exists(LogPath("Logger.log.1")));
    EXPECT_TRUE(FileUtil::Exists(LogPath("Logger.log.2")));
    EXPECT_FALSE(FileUtil::Exists(LogPath("Logger.log.3")));
    // The extra 200 bytes leave room for the line that carries a file past 1024 bytes before it
    // rolls.
    EXPECT_LE(test::ReadTextFile(LogPath("Logger.log.1")).size(), 1024u + 200u);
}

TEST(LoggerLogTest, ConsoleGetsTheLinesOfItsThreshold)
{
    // Buffering is on and no flush follows, so the console has to show its line while the files
    // may still hold theirs. Level 2 is the warning level, which hides the info line.
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "1"}, {kLoggerSettingLogLevel, "2"}});
    ::testing::internal::CaptureStdout();
    LoggerLog::Info("ConsoleTest", "hidden");
    LoggerLog::Error("ConsoleTest", "shown [7]");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\] \[ERROR\] ConsoleTest shown \[7\]\n)")))
        << out;
}

// Needs no StartLogs, as the path is only compared and no file is read.
TEST(LoggerLogTest, LogFilePathIsInTheLogFolder)
{
    EXPECT_EQ(LoggerLog::GetLogFilePath(), FileUtil::GetInstance()->GetBaseDirectory() + "/Log/Logger.log");
}

} // namespace
} // namespace tarn

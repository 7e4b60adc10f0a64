/*
 * Starts the logger as a process of its own on top of damaged, oversized or misplaced files, and
 * checks its console, its log, its exit code and the files it leaves. A LoggerBox supplies the
 * folders and a LoggerProcess runs the program in them, so the files have to be planted before
 * Start and compared after the exit. The first test walks a table of rows, each with a fresh box
 * and its own plant and check functions. The second keeps one box through repeated kills, so what
 * one round leaves on disk is what the next start finds.
 */
#include "app/process/logger_process.h"
#include "common/xml_node.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::string kSettingsFixture = "config/SystemSetting.xml";
// Awaited on the console as the sign that a start is complete, and looked for in the log as proof
// that logging began, or that it did not where the start has to be refused.
const std::string kStarted = "LoggerManager StartLogging. Summary interval";
// The same file error is looked for in two places with different wording: this text on the
// console, the next one in the log.
const std::string kFileError = "SystemErrorManager Detect file operation error.";
const std::string kFileErrorRecord = "error code[FileOperationError]";
// Goes into all five files of the stale copy row. Three of them have to vanish and two have to
// stay, so the removal must go by the name and not by the content.
const std::string kStaleText = "<LoggerSetting><SFTPPass>secret</SFTPPass></LoggerSetting>\n";

// The fixture's plant settings with `entries` more connected devices of its
// first PCS, one flat list: the shape that makes a large settings file.
std::string LargePlantSettings(int entries)
{
    // An entry with a five digit index takes 109 bytes, and 12000 entries add about 1.27 million
    // bytes. That makes a save slow while the file stays below the 4194304 bytes at which a start
    // refuses it.
    std::string text = ReadTextFile(FixturePath(kSettingsFixture));
    const std::string anchor = "          <connectedDevice kind=\"string\" enabled=\"0\" name=\"String-1B\"";
    std::string extra;
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        extra += "          <connectedDevice kind=\"string\" enabled=\"0\" name=\"S-" + n + "\" serial=\"ST-" + n +
                 "\" deviceNumber=\"" + n + "\"/>\n";
    }
    // The new entries go in front of this device and become its siblings. If the fixture no longer
    // holds the anchor text, the settings come back at their ordinary size.
    const std::size_t at = text.find(anchor);
    if (at != std::string::npos)
        text.insert(at, extra);
    return text;
}

// Padded with blanks after the root until it is one byte over the limit.
std::string Oversize(const std::string& text)
{
    // Blanks after the root element are still well-formed XML, so the size is the one reason to
    // refuse the result. The text may not be longer than the limit plus one: the subtraction is
    // unsigned and would wrap to a huge count.
    return text + std::string(XmlNode::kMaxFileSize + 1 - text.size(), ' ');
}

// Names, without the folder, of the entries that XmlNode itself takes for its temporary files.
// Subfolders are not searched.
std::vector<std::string> TempFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // The iterator throws on a folder that does not exist, so a missing folder is answered with an
    // empty list.
    if (!Poco::File(folder).exists())
        return names;
    for (Poco::DirectoryIterator it(folder), end; it != end; ++it) {
        if (XmlNode::IsTempFileName(it.name()))
            names.push_back(it.name());
    }
    return names;
}

// Reads the link itself and not what it points to, which matters for /dev/zero, where reading
// would not end. Empty when the path is missing or is no link.
std::string LinkTarget(const std::string& path)
{
    char target[256] = {};
    // readlink adds no terminating zero, so the string is built from the returned length. A target
    // beyond 255 bytes would be cut.
    ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The one file the logger kept aside for an unreadable LoggerSetting.xml;
// empty when there is not exactly one.
std::string KeptAside(const LoggerBox& box)
{
    std::vector<std::string> kept;
    for (Poco::DirectoryIterator it(box.SettingsDirectory()), end; it != end; ++it) {
        // A match at position 0 means the name starts with this prefix; what follows it is left
        // open.
        if (it.name().rfind("LoggerSetting.xml.unreadable-", 0) == 0)
            kept.push_back(it.path().toString());
    }
    // Two kept copies count as a failure just like none: the empty path has no link target and so
    // cannot match the expected one.
    return kept.size() == 1 ? kept[0] : std::string();
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a link to a regular file gives false.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// xmllint, an independent reader, accepts the file.
bool Parses(const std::string& path)
{
    // Checks well-formedness only, which is enough to catch a file cut off in the middle. Exit
    // code 0 means xmllint read it to the end without an error.
    return RunProgram({"/usr/bin/xmllint", "--noout", "--nonet", path}) == 0;
}

// One row of the table: what to plant, how to run the logger and what has to be true afterwards.
struct HostileStart
{
    std::string name;
    // Plants the hostile files in a box that holds the plant settings
    // fixture; returns what the checks need to compare.
    std::function<void(const LoggerBox&, std::string& planted)> plant;
    // Set on the logger before it starts, in addition to what LoggerProcess provides.
    std::vector<std::pair<std::string, std::string>> environment;
    // 0: runs until SIGTERM; 1: ends by itself, nothing started.
    int exitCode;
    // Texts looked for in this order. A message that contains a path of the box is split into the
    // pieces around the part known only at run time.
    std::vector<std::string> consoleLines;
    std::vector<std::string> logLines;
    // Runs after the process has ended and while the box still exists. It gets the text the plant
    // function stored and the whole log.
    std::function<void(const LoggerBox&, const std::string& planted, const std::string& log)> filesLeft;
};

// An EXPECT lets a row go on to its remaining checks, while an ASSERT in the loop ends the whole
// test, so the rows after it do not run.
TEST(HostileStart, EachStartReportsLogsAndLeavesTheFilesAsTheyWere)
{
    std::vector<HostileStart> cases;

    cases.push_back({"LoggerSetting.xml over the size limit",
                     [](const LoggerBox& box, std::string& planted) {
                         // The content asks for level 0. A [DEBUG] line in the log would therefore
                         // show that the file was used in spite of its size.
                         planted = Oversize("<LoggerSetting><LogLevel>0</LogLevel></LoggerSetting>\n");
                         ASSERT_TRUE(WriteTextFile(box.LoggerSettingPath(), planted));
                     },
                     {},
                     0,
                     {kFileError},
                     {kFileErrorRecord},
                     [](const LoggerBox& box, const std::string& planted, const std::string& log) {
                         // The defaults are in force (level 1) and the file is kept
                         // aside untouched.
                         EXPECT_FALSE(Contains(log, "[DEBUG]"));
                         EXPECT_TRUE(ReadTextFile(KeptAside(box)) == planted);
                     }});
    cases.push_back({"LoggerSetting.xml linked to /dev/zero",
                     [](const LoggerBox& box, std::string&) {
                         // The link has no end to read up to and no useful size, so a size check
                         // alone would not stop a reader.
                         ASSERT_EQ(::symlink("/dev/zero", box.LoggerSettingPath().c_str()), 0);
                     },
                     {},
                     0,
                     {kFileError},
                     {kFileErrorRecord},
                     [](const LoggerBox& box, const std::string&, const std::string& log) {
                         EXPECT_FALSE(Contains(log, "[DEBUG]"));
                         // The link itself has to be moved aside: a copy of its content would not
                         // have /dev/zero as its target.
                         EXPECT_EQ(LinkTarget(KeptAside(box)), "/dev/zero");
                     }});
    cases.push_back({"SystemSetting.xml over the size limit",
                     [](const LoggerBox& box, std::string& planted) {
                         // The fixture is valid apart from the padding, so a refusal can come only
                         // from the size.
                         planted = Oversize(ReadTextFile(FixturePath(kSettingsFixture)));
                         ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), planted));
                     },
                     {},
                     1,
                     {},
                     {"SystemSettingXmlManager SystemSettingXml Load error(Load from file) [file larger than 4194304 "
                      "bytes [",
                      "LoggerManager Start: Load SystemSetting.xml failed."},
                     [](const LoggerBox& box, const std::string& planted, const std::string& log) {
                         EXPECT_FALSE(Contains(log, kStarted));
                         // Unlike an unreadable LoggerSetting.xml, the plant settings are not
                         // replaced by defaults: the start fails and the file stays under its own
                         // name.
                         EXPECT_TRUE(ReadTextFile(box.SystemSettingPath()) == planted);
                     }});
    cases.push_back({"SystemSetting.xml linked to /dev/zero",
                     [](const LoggerBox& box, std::string&) {
                         // The box already holds the fixture here, and symlink fails when the path
                         // exists.
                         Poco::File(box.SystemSettingPath()).remove();
                         ASSERT_EQ(::symlink("/dev/zero", box.SystemSettingPath().c_str()), 0);
                     },
                     {},
                     1,
                     {},
                     {"SystemSettingXmlManager SystemSettingXml Load error(Load from file) [not a regular file [",
                      "LoggerManager Start: Load SystemSetting.xml failed."},
                     [](const LoggerBox& box, const std::string&, const std::string& log) {
                         EXPECT_FALSE(Contains(log, kStarted));
                         EXPECT_EQ(LinkTarget(box.SystemSettingPath()), "/dev/zero");
                     }});
    cases.push_back({"a file where the Log folder should be",
                     [](const LoggerBox& box, std::string& planted) {
                         planted = "not a folder\n";
                         // A plain file takes the folder's name, so no log file can be created
                         // below it. The row asks for console lines only and leaves the log lines
                         // empty.
                         ASSERT_TRUE(WriteTextFile(box.LogDirectory(), planted));
                     },
                     {},
                     0,
                     {"[ERROR] FileUtil Create directory failed. file:[", "/media/sdcard/marondehome/Log] [",
                      kFileError},
                     {},
                     [](const LoggerBox& box, const std::string& planted, const std::string&) {
                         EXPECT_TRUE(IsRegularFile(box.LogDirectory()));
                         EXPECT_EQ(ReadTextFile(box.LogDirectory()), planted);
                     }});
    cases.push_back({"LoggerLogMaxFileSize garbage",
                     [](const LoggerBox& box, std::string&) {
                         ASSERT_TRUE(box.WriteLoggerSetting({{"LoggerLogMaxFileSize", "garbage"}}));
                     },
                     {},
                     0,
                     {"[WARN] LoggerSettingXmlManager LoggerLogMaxFileSize value is out of range."},
                     // The whole run stays in one file.
                     {"LoggerManager Start AppVer:", kStarted, "LoggerManager Kill"},
                     [](const LoggerBox& box, const std::string&, const std::string&) {
                         // The first and the last message of the run are both expected in the
                         // current log, and no numbered file may appear beside it. The bad value
                         // must not act as a tiny limit that rolls the log over.
                         EXPECT_FALSE(FileExists(box.LogPath() + ".1"));
                         // Loading never writes the file back.
                         EXPECT_TRUE(Contains(ReadTextFile(box.LoggerSettingPath()), "garbage"));
                     }});
    cases.push_back({"stale temporary files beside both settings files",
                     [](const LoggerBox& box, std::string&) {
                         // Gives the box a LoggerSetting.xml, so that the stale copies lie beside
                         // two existing settings files.
                         ASSERT_TRUE(box.WriteLoggerSetting({}));
                         for (const std::string& path :
                              {box.SettingsDirectory() + "/.SystemSetting.xml.tmpAb12Cd",
                               box.SettingsDirectory() + "/.LoggerSetting.xml.tmpXy34Zw",
                               box.DeviceXmlDirectory() + "/.tarn_power_tp55k_rtu.xml.tmpQq11Ww",
                               // Not the writer's: kept.
                               box.SettingsDirectory() + "/.SystemSetting.xml.bak",
                               box.SettingsDirectory() + "/SystemSetting.xml.tmpAb12Cd"}) {
                             ASSERT_TRUE(WriteTextFile(path, kStaleText));
                         }
                     },
                     {},
                     0,
                     {},
                     {"XmlNode Removed stale temporary file. file:[", kStarted},
                     [](const LoggerBox& box, const std::string&, const std::string& log) {
                         // In the order the folder lists them.
                         for (const std::string& path : {box.SettingsDirectory() + "/.SystemSetting.xml.tmpAb12Cd",
                                                         box.SettingsDirectory() + "/.LoggerSetting.xml.tmpXy34Zw",
                                                         box.DeviceXmlDirectory() +
                                                             "/.tarn_power_tp55k_rtu.xml.tmpQq11Ww"}) {
                             // The full path is checked for each copy, since the row's log line
                             // proves just one removal.
                             EXPECT_TRUE(Contains(log, "XmlNode Removed stale temporary file. file:[" + path + "]"))
                                 << path;
                         }
                         EXPECT_TRUE(TempFilesIn(box.SettingsDirectory()).empty());
                         EXPECT_TRUE(TempFilesIn(box.DeviceXmlDirectory()).empty());
                         // The first of these has the leading dot but no .tmp part, the second has
                         // the .tmp part but no leading dot. Both are needed for a name to count
                         // as the writer's.
                         EXPECT_TRUE(FileExists(box.SettingsDirectory() + "/.SystemSetting.xml.bak"));
                         EXPECT_TRUE(FileExists(box.SettingsDirectory() + "/SystemSetting.xml.tmpAb12Cd"));
                     }});
    cases.push_back({"a non-ASCII file name logged under LC_ALL=POSIX",
                     [](const LoggerBox& box, std::string& planted) {
                         // The name holds six bytes outside ASCII, which have to reach the log
                         // unchanged although the locale is POSIX. The dot after \x9a also ends
                         // the escape; a hex digit there would be read as part of it.
                         planted = box.HomeDirectory() + "/LoadSetting/\xe8\xa8\xad\xe5\xae\x9a.xml";
                         ASSERT_TRUE(box.WriteLoggerSetting({{"FirstLoadSystemSettingXmlPath", planted}}));
                         // An unfinished tag makes the parser fail, which brings about the message
                         // that carries the file name.
                         ASSERT_TRUE(WriteTextFile(planted, "<logger"));
                     },
                     {{"LC_ALL", "POSIX"}},
                     0,
                     {},
                     {"LoggerManager Failed to read the file to be read at the initial startup. [/",
                      "/LoadSetting/\xe8\xa8\xad\xe5\xae\x9a.xml]", kStarted},
                     [](const LoggerBox&, const std::string& planted, const std::string& log) {
                         EXPECT_TRUE(Contains(log, "[" + planted + "]"));
                         // The file for the first start is gone afterwards even though it could
                         // not be read.
                         EXPECT_FALSE(FileExists(planted));
                     }});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const HostileStart& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.name);
        // Declared before the process, so the process object is destroyed first and the folders
        // outlive it.
        LoggerBox box;
        ASSERT_TRUE(box.UseSystemSetting(kSettingsFixture));
        std::string planted;
        c.plant(box, planted);
        // An ASSERT inside the plant function returns from that function only. Without this check
        // the logger would start on files that were not planted.
        if (HasFatalFailure())
            return;

        LoggerProcess logger(box);
        // Has to come before Start, as a running process does not pick up changes to its
        // environment from outside.
        for (const auto& variable : c.environment)
            logger.SetEnvironment(variable.first, variable.second);
        ASSERT_TRUE(logger.Start());
        // Matches neither expected code, so a value that was not filled in cannot pass.
        int exitCode = -1;
        if (c.exitCode == 0) {
            // The signal has to wait for this line, or it would hit a start that is still under
            // way. The console is used because one row has no log.
            ASSERT_TRUE(logger.WaitForConsole(kStarted)) << logger.ConsoleOutput();
            const auto signalled = std::chrono::steady_clock::now();
            ASSERT_TRUE(logger.Signal(SIGTERM));
            ASSERT_TRUE(logger.WaitForExit(&exitCode)) << logger.ConsoleOutput();
            const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - signalled)
                                    .count();
            // The stop time is only recorded and printed; no limit is checked, so a slow machine
            // does not fail the row.
            RecordProperty("stop_ms_row_" + std::to_string(i), static_cast<int>(stopMs));
            std::printf("row %zu (%s): stopped %lld ms after SIGTERM\n", i, c.name.c_str(),
                        static_cast<long long>(stopMs));
        } else {
            // No signal is sent here: the process has to give up by itself within the time allowed
            // for a start.
            ASSERT_TRUE(logger.WaitForExit(&exitCode, LoggerProcess::kStartDeadlineMs)) << logger.ConsoleOutput();
        }
        EXPECT_EQ(exitCode, c.exitCode) << logger.ConsoleOutput();

        // Console and log are read after the exit, so that the last lines, such as the one about
        // the kill, are included.
        const std::string console = logger.ConsoleOutput();
        const std::string log = box.ReadLog();
        std::string missing;
        EXPECT_TRUE(InOrder(console, c.consoleLines, &missing)) << "missing on the console: " << missing << "\n"
                                                                << console;
        EXPECT_TRUE(InOrder(log, c.logLines, &missing)) << "missing in Logger.log: " << missing << "\n" << log;
        c.filesLeft(box, planted, log);
    }
}

// A start killed while it saves the settings left their temporary copies
// (holding the SFTP password) behind for good.
TEST(HostileStart, KillsDuringSettingsSavesLeaveParseableFilesAndTheNextStartRemovesTheCopies)
{
    // Shared by all rounds, so each start meets the settings and the copies that the killed one
    // before it left.
    LoggerBox box;
    // Large enough that the save of the stamped plant settings takes a while.
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), LargePlantSettings(12000)));
    const int kRounds = 8;
    int killedWithCopies = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new board code each round: every start stamps and saves the plant
        // settings; without a LoggerSetting.xml it is written at start too.
        ASSERT_TRUE(WriteTextFile(box.BoardCodePath(), "KILL" + std::to_string(round) + "\n"));
        // Rounds 0 and 4 start without this file, so its first writing is exposed to the kill as
        // well as the rewriting of the plant settings.
        if (round % 4 == 0 && FileExists(box.LoggerSettingPath()))
            Poco::File(box.LoggerSettingPath()).remove();

        LoggerProcess logger(box);
        ASSERT_TRUE(logger.Start());
        // Even rounds aim at the moment a copy exists. Odd rounds kill after a fixed time, 60,
        // 180, 300 and 420 ms for rounds 1, 3, 5 and 7, and so hit other stages of the start.
        if (round % 2 == 0) {
            // Killed as soon as a temporary copy is seen: between writing it
            // and renaming it, as far as the timing allows.
            for (int polls = 0; polls < 200000 && TempFilesIn(box.SettingsDirectory()).empty(); ++polls) {
                // Gives up the wait once the start is complete, as its saves are over by then. The
                // console is looked at on every 200th poll only, to keep the polling of the folder
                // fast. The outer bound of 200000 polls is at least 20 seconds of sleep.
                if (polls % 200 == 0 && Contains(logger.ConsoleOutput(), kStarted))
                    break;
                ::usleep(100);
            }
        } else {
            ::usleep(static_cast<useconds_t>(round) * 60000);
        }
        // SIGKILL cannot be caught, so the logger gets no chance to tidy up its copies.
        ASSERT_TRUE(logger.Signal(SIGKILL));
        int exitCode = -1;
        ASSERT_TRUE(logger.WaitForExit(&exitCode));
        // A death by signal is reported as 128 plus its number, here 128 + 9 = 137. Another value
        // would mean the process ended before the signal reached it.
        EXPECT_EQ(exitCode, 128 + SIGKILL);
        if (!TempFilesIn(box.SettingsDirectory()).empty())
            ++killedWithCopies;

        // Every settings file is the old or the new one, never a part.
        EXPECT_TRUE(Parses(box.SystemSettingPath()));
        // May be missing when the kill came before its first writing. The plant settings were
        // there from the beginning, so they are checked without this condition.
        if (FileExists(box.LoggerSettingPath())) {
            EXPECT_TRUE(Parses(box.LoggerSettingPath()));
        }
    }
    // How many kills find a copy depends on timing, so the number is reported and not checked.
    RecordProperty("rounds_killed_with_copies", killedWithCopies);
    std::printf("%d of %d rounds were killed with a temporary copy in place\n", killedWithCopies, kRounds);

    // Logger.log holds the lines of the killed rounds: the console tells
    // when this start is done.
    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForConsole(kStarted)) << logger.ConsoleOutput();
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode)) << logger.ConsoleOutput();
    EXPECT_EQ(exitCode, 0);
    // Compared with an empty list so that a failure prints the names that were left.
    EXPECT_EQ(TempFilesIn(box.SettingsDirectory()), std::vector<std::string>{});
    EXPECT_TRUE(Parses(box.SystemSettingPath()));
    // Without a condition this time: a start that ran to its end must have written the file if it
    // was missing.
    EXPECT_TRUE(Parses(box.LoggerSettingPath()));
    XmlNodePtr settings = XmlNode::ParseFile(box.SystemSettingPath());
    ASSERT_NE(settings, nullptr);
    // The last board code written was KILL7 with a line end, and the serial has to be KILL7
    // without it. This holds even if round 7 was killed before its save, because the final start
    // then does the stamping.
    EXPECT_EQ(settings->GetAttribute("serial"), "KILL" + std::to_string(kRounds - 1));
}

} // namespace
} // namespace test
} // namespace tarn

/*
 * Checks the file helpers and the choice of the data home, the folder that holds databases and
 * logs. The home is meant to lie on the card; if the card cannot be written it moves to a folder
 * below the box root's tmp, and an object keeps its choice once made. Tests of that choice
 * therefore use a FreshFileUtil, and set the card path before first asking it for a folder. The
 * card path, the error reporter and the box root are shared by the whole process, so helper
 * objects restore the first two and tests clear left-over folders.
 */
#include "common/file_util.h"

#include "common/system_error_hook.h"
#include "config/logger_setting_xml_manager.h"
#include "support/test_support.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// Every fixed box folder of this test binary lies below a fresh temporary
// root, set before anything reads it.
[[maybe_unused]] ::testing::Environment* const g_boxRoot = test::AddBoxRootEnvironment();

// A data home worked out afresh, as at the start of a run.
class FreshFileUtil : public FileUtil
{
};

// Records the system errors reported while it lives.
class ReportRecorder
{
public:
    // Registers itself first and then empties the list, so that anything delivered during
    // registration is not counted as caused by the test.
    ReportRecorder()
    {
        SystemErrorHook::SetReporter([this](SystemErrorHook::Kind kind) {
            std::lock_guard<std::mutex> lock(mutex_);
            kinds_.push_back(kind);
        });
        std::lock_guard<std::mutex> lock(mutex_);
        kinds_.clear();
    }
    // The reporter holds a pointer to this object, so it is taken away before the members are
    // destroyed.
    ~ReportRecorder() { SystemErrorHook::SetReporter(nullptr); }

    int Count(SystemErrorHook::Kind kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(kinds_.begin(), kinds_.end(), kind));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kinds_.clear();
    }

private:
    // Guards kinds_, which the reporter callback fills and the test reads.
    std::mutex mutex_;
    std::vector<SystemErrorHook::Kind> kinds_;
};

// Points the card at another folder for one test and puts it back after.
class CardPath
{
public:
    // The old path is read in the initializer list, before the body overwrites it. Declare this
    // object before the FreshFileUtil that should see the new path.
    explicit CardPath(const std::string& path)
        : saved_(LoggerSettingXmlManager::GetInstance()->GetSdcardPath())
    {
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingSdcardPath, path);
    }
    ~CardPath() { LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingSdcardPath, saved_); }

private:
    std::string saved_;
};

void RemoveIfPresent(const std::string& path)
{
    // lstat looks at the link itself, so a symbolic link whose target is gone is still found and
    // removed; stat would report it as absent.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        Poco::File(path).remove(true);
}

bool IsDirectory(const std::string& path)
{
    // With lstat a symbolic link to a folder does not pass, so the tests know that a real folder
    // was created.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(FileUtilTest, FixedFoldersLieBelowTheBoxRoot)
{
    const std::string& root = FileUtil::GetBoxRoot();
    ASSERT_FALSE(root.empty());
    // Ties the root in use to the environment variable, which must have been set before the first
    // call of GetBoxRoot.
    ASSERT_EQ(root, std::string(std::getenv("TARN_BOX_ROOT")));
    FileUtil* files = FileUtil::GetInstance();
    EXPECT_EQ(files->GetSettingsXmlDirectory(), root + "/usr/local/etc/marondehome/SettingsXML");
    EXPECT_EQ(files->GetSystemSettingXmlPath(), root + "/usr/local/etc/marondehome/SettingsXML/SystemSetting.xml");
    EXPECT_EQ(files->GetDefaultSystemSettingXmlPath(),
              root + "/usr/local/etc/marondehome/SettingsXML/DefaultSystemSetting.xml");
    EXPECT_EQ(files->GetLoggerSettingXmlPath(), root + "/usr/local/etc/marondehome/SettingsXML/LoggerSetting.xml");
    EXPECT_EQ(files->GetDeviceXmlDirectory(), root + "/usr/local/etc/marondehome/DeviceXML");
    EXPECT_EQ(LoggerSettingXmlManager::GetInstance()->GetSdcardPath(), root + "/media/sdcard");
}

TEST(FileUtilTest, WritableCardHoldsTheDataHomeAndTheFolderGettersCreateTheirFolders)
{
    const std::string home = FileUtil::GetBoxRoot() + "/media/sdcard/marondehome";
    FreshFileUtil files;
    EXPECT_EQ(files.GetBaseDirectory(), home);
    EXPECT_EQ(files.GetDatabaseDirectory(), home + "/Database");
    EXPECT_EQ(files.GetLogDirectory(), home + "/Log");
    // The write test that chose the card must leave no probe file behind.
    EXPECT_FALSE(FileUtil::Exists(home + "/write_test"));

    struct Getter
    {
        // A pointer to member lets one loop call each getter; pointers to FileUtil members also
        // work on the derived FreshFileUtil.
        std::string (FileUtil::*get)();
        std::string name;
    };
    const Getter getters[] = {
        {&FileUtil::GetStatusLogDirectory, "StatusLog"},
        {&FileUtil::GetSummaryDirectory, "Summary"},
        {&FileUtil::GetOutputControlHistoryDirectory, "OutputControlHistory"},
        {&FileUtil::GetOvgrRprHistoryDirectory, "OvgrRprHistory"},
        {&FileUtil::GetEchonetDeviceLogDirectory, "EchonetDeviceLog"},
    };
    for (const Getter& getter : getters) {
        std::string path = (files.*getter.get)();
        EXPECT_EQ(path, home + "/Database/" + getter.name);
        // Asking for the path is enough to create the folder, so callers need not create it first.
        EXPECT_TRUE(IsDirectory(path)) << path;
    }
    EXPECT_TRUE(files.CheckSdCard());
}

TEST(FileUtilTest, UnwritableCardMovesTheDataHomeToAPrivateTmpFolderForTheWholeRun)
{
    test::TempDir scratch;
    // A plain file stands where the card folder should be. No folder can be made below it even by
    // root, whereas permission bits would not stop root.
    const std::string cardFile = scratch / "card";
    ASSERT_TRUE(test::WriteTextFile(cardFile, "not a folder"));
    const std::string fallback = FileUtil::GetBoxRoot() + "/tmp/marondehome";
    // An earlier test may have left this folder, and the checks below are about one made afresh.
    RemoveIfPresent(fallback);

    ReportRecorder reports;
    // The recorder and the card path must be in place before the first GetBaseDirectory, which
    // settles the home and reports the failed write.
    CardPath card(cardFile);
    FreshFileUtil files;
    EXPECT_EQ(files.GetBaseDirectory(), fallback);
    EXPECT_GE(reports.Count(SystemErrorHook::Kind::FileOperation), 1);
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // No access for group or others: the folder lies in a tmp directory, and it will hold
    // databases and logs.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(files.GetStatusLogDirectory(), fallback + "/Database/StatusLog");
    EXPECT_TRUE(IsDirectory(fallback + "/Database/StatusLog"));
    EXPECT_FALSE(files.CheckSdCard());

    // The card becomes writable: this run stays where it is.
    ASSERT_TRUE(FileUtil::DeleteFile(cardFile, false));
    // CheckSdCard looks at the card anew and now succeeds, but the home stays, so one run's data
    // is not split between two places.
    EXPECT_TRUE(files.CheckSdCard());
    EXPECT_EQ(files.GetBaseDirectory(), fallback);
}

// A fall-back folder planted as a symbolic link by someone else must not
// receive our databases and logs.
TEST(FileUtilTest, PlantedFallbackLinkIsRefused)
{
    test::TempDir scratch;
    const std::string cardFile = scratch / "card";
    ASSERT_TRUE(test::WriteTextFile(cardFile, "not a folder"));
    const std::string target = scratch / "elsewhere";
    ASSERT_TRUE(FileUtil::CreateDirectory(target, true));
    const std::string fallback = FileUtil::GetBoxRoot() + "/tmp/marondehome";
    RemoveIfPresent(fallback);
    // symlink does not create parent folders, so the tmp folder has to exist first.
    ASSERT_TRUE(FileUtil::CreateDirectory(FileUtil::GetBoxRoot() + "/tmp", true));
    ASSERT_EQ(::symlink(target.c_str(), fallback.c_str()), 0);

    CardPath card(cardFile);
    FreshFileUtil files;
    // With the card unwritable and the link refused, the home is still given as the path on the
    // card, although nothing can be stored there.
    EXPECT_EQ(files.GetBaseDirectory(), cardFile + "/marondehome");
    // The returned path does not matter here. The call is made because it tries to create folders,
    // and none may turn up behind the link.
    files.GetStatusLogDirectory();
    EXPECT_TRUE(FileUtil::ListDirectory(target).empty());
    // Removes the link so that it cannot affect a later use of the fallback folder.
    ASSERT_TRUE(FileUtil::DeleteFile(fallback, false));
}

TEST(FileUtilTest, ConcurrentFirstCallsAgreeOnTheDataHome)
{
    // All eight threads share one object whose home is not settled yet, so their first calls can
    // overlap.
    FreshFileUtil files;
    std::mutex mutex;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            std::string home = files.GetBaseDirectory();
            std::lock_guard<std::mutex> lock(mutex);
            // Equal paths collapse in the set; more than one entry would mean that two threads
            // settled on different homes.
            seen.insert(home);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read without the lock, which is fine because the threads have been joined.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), FileUtil::GetBoxRoot() + "/media/sdcard/marondehome");
}

TEST(FileUtilTest, WriteTestRemovesAStaleProbeAndFailsOnAFile)
{
    test::TempDir dir;
    // A probe file left by an interrupted run must neither make the write test fail nor survive
    // it.
    ASSERT_TRUE(test::WriteTextFile(dir / "write_test", "left over"));
    EXPECT_TRUE(FileUtil::CheckWritable(dir.Path()));
    EXPECT_FALSE(FileUtil::Exists(dir / "write_test"));

    // The check also creates missing folders, here two levels, so asking whether a path is
    // writable can change the disk.
    EXPECT_TRUE(FileUtil::CheckWritable(dir / "new/nested"));
    EXPECT_TRUE(IsDirectory(dir / "new/nested"));

    ASSERT_TRUE(test::WriteTextFile(dir / "plain", "x"));
    EXPECT_FALSE(FileUtil::CheckWritable(dir / "plain"));
}

TEST(FileUtilTest, CreateAndDeleteReportTheirResults)
{
    test::TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "file", "x"));
    ASSERT_TRUE(test::WriteTextFile(dir / "full/inner", "x"));
    ReportRecorder reports;

    struct Case
    {
        const char* what;
        std::string path;
        bool isCreate;
        bool recursive;
        bool result;
        bool reported;
    };
    // The rows run in order and build on each other: "one" is made by the first row and found by
    // the next two, "a/b" fails until recursion is allowed, and "file" must last until the row
    // that deletes it, so that the next row finds it missing. Creating an existing folder without
    // recursion returns false but reports nothing, unlike the other failures.
    const Case cases[] = {
        {"create one level", dir / "one", true, false, true, false},
        {"create existing without recursion", dir / "one", true, false, false, false},
        {"create existing with recursion", dir / "one", true, true, true, false},
        {"create nested without recursion", dir / "a/b", true, false, false, true},
        {"create nested with recursion", dir / "a/b", true, true, true, false},
        {"create below a file", dir / "file/sub", true, true, false, true},
        {"create over a file with recursion", dir / "file", true, true, false, true},
        {"delete a file", dir / "file", false, false, true, false},
        {"delete a missing file", dir / "file", false, false, false, true},
        {"delete a full folder without recursion", dir / "full", false, false, false, true},
        {"delete a full folder with recursion", dir / "full", false, true, true, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        // Without this, a report from an earlier row would count for the later ones.
        reports.Clear();
        bool result = c.isCreate ? FileUtil::CreateDirectory(c.path, c.recursive)
                                 : FileUtil::DeleteFile(c.path, c.recursive);
        EXPECT_EQ(result, c.result) << "row " << i << ": " << c.what;
        // Compares whether there was a report, not how many.
        EXPECT_EQ(reports.Count(SystemErrorHook::Kind::FileOperation) > 0, c.reported) << "row " << i << ": " << c.what;
    }
    EXPECT_TRUE(IsDirectory(dir / "a/b"));
    EXPECT_FALSE(FileUtil::Exists(dir / "full"));
}

TEST(FileUtilTest, FailedDeleteLogsItsLine)
{
    test::TempDir dir;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FileUtil::DeleteFile(dir / "missing", false));
    // The folder exists already, so this returns false without a log line, as the last check
    // confirms; the failed delete above does log one.
    EXPECT_FALSE(FileUtil::CreateDirectory(dir.Path(), false));
    std::string out = ::testing::internal::GetCapturedStdout();
    // The text stops at the opening bracket of the reason, whose wording is left free.
    EXPECT_NE(out.find("[ERROR] FileUtil Delete file failed. file:[" + (dir / "missing") + "] ["), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Create directory failed."), std::string::npos) << out;
}

TEST(FileUtilTest, PathTextHelpers)
{
    struct Case
    {
        std::string path;
        std::string fileName;
        std::string parent;
    };
    // A trailing slash means an empty file name, and the parent is then one folder up:
    // "/usr/local/etc/" gives "/usr/local/". Parents keep their own trailing slash.
    const Case cases[] = {
        {"/mnt/system/check/tkwl", "tkwl", "/mnt/system/check/"},
        {"/usr/local/etc/", "", "/usr/local/"},
        {"relative/name.xml", "name.xml", "relative/"},
        {"", "", ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(FileUtil::GetFileName(c.path), c.fileName) << "row " << i << ": " << c.path;
        // For an empty path just the file name is checked; the parent is left open.
        if (!c.path.empty()) {
            EXPECT_EQ(FileUtil::GetParentDirectory(c.path), c.parent) << "row " << i << ": " << c.path;
        }
    }
    test::TempDir dir;
    EXPECT_FALSE(FileUtil::Exists(""));
    EXPECT_TRUE(FileUtil::Exists(dir.Path()));
    EXPECT_FALSE(FileUtil::Exists(dir / "none"));
}

TEST(FileUtilTest, ListDirectoryGivesNamesAndThrowsForAMissingFolder)
{
    test::TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "a.xml", "x"));
    ASSERT_TRUE(FileUtil::CreateDirectory(dir / "sub", false));
    std::vector<std::string> names = FileUtil::ListDirectory(dir.Path());
    // Directory order is not defined, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "sub"}));
    EXPECT_THROW(FileUtil::ListDirectory(dir / "none"), Poco::FileException);
}

// A settings file linked to /dev/zero was read until memory ran out.
TEST(FileUtilTest, ReadRegularFileTakesOnlyRegularFilesUpToTheLimit)
{
    test::TempDir dir;
    // Small enough to test both sides of the edge: 64 bytes are read, 65 are refused.
    const std::size_t limit = 64;
    ASSERT_TRUE(test::WriteTextFile(dir / "small.xml", "<a/>"));
    ASSERT_TRUE(test::WriteTextFile(dir / "exact.xml", std::string(limit, 'x')));
    ASSERT_TRUE(test::WriteTextFile(dir / "over.xml", std::string(limit + 1, 'x')));
    ASSERT_TRUE(test::WriteTextFile(dir / "empty.xml", ""));
    // Links are followed and the target decides: a link to a regular file is read, one to a device
    // is refused.
    ASSERT_EQ(::symlink((dir / "small.xml").c_str(), (dir / "link.xml").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.xml").c_str()), 0);
    // A plain blocking open of a pipe for reading waits for a writer, and none comes here, so a
    // mistake would show as a hanging test.
    ASSERT_EQ(::mkfifo((dir / "pipe.xml").c_str(), 0600), 0);

    const struct
    {
        std::string name;
        bool read;
        std::string text;  // read: the text; refused: part of the reason
    } cases[] = {
        {"small.xml", true, "<a/>"},
        {"exact.xml", true, std::string(limit, 'x')},
        {"empty.xml", true, ""},
        {"link.xml", true, "<a/>"},
        {"over.xml", false, "file larger than 64 bytes"},
        {"zero.xml", false, "not a regular file"},
        // Opening does not wait for a writer.
        {"pipe.xml", false, "not a regular file"},
        {"", false, "not a regular file"},
        {"missing.xml", false, "cannot open file"},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        // Starting from old text shows that a refusal clears the output instead of leaving the
        // caller with stale content, and that an empty file really gives empty text.
        std::string text = "stale";
        std::string error;
        // The row with no name passes the folder itself, which can be opened but is not a regular
        // file.
        const bool read = FileUtil::ReadRegularFile(c.name.empty() ? dir.Path() : dir / c.name, limit, text, &error);
        EXPECT_EQ(read, c.read) << "row " << i << " [" << c.name << "] " << error;
        if (c.read) {
            EXPECT_EQ(text, c.text) << "row " << i << " [" << c.name << "]";
        } else {
            EXPECT_TRUE(text.empty()) << "row " << i << " [" << c.name << "]";
            EXPECT_NE(error.find(c.text), std::string::npos) << "row " << i << " [" << c.name << "] " << error;
        }
    }
}

} // namespace
} // namespace tarn

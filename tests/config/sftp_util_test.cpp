#include "config/sftp_util.h"

#include "common/box_fixture.h"
#include "config/logger_setting_xml_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::TempDir;

// Points the SFTP settings at a recording script for one test and puts the
// previous values back afterwards.
class SftpUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_ = LoggerSettingXmlManager::GetInstance();
        // The four old values are saved before anything is changed or asserted, so TearDown can
        // restore them even when SetUp stops early.
        for (const auto* key : {&kLoggerSettingSFTPServerURL, &kLoggerSettingSFTPUserName, &kLoggerSettingSFTPPass,
                                &kLoggerSettingSFTPOperationScriptPath})
            saved_.emplace_back(*key, settings_->GetString(*key));
        script_ = dir_ / "sftp_operation.sh";
        ASSERT_TRUE(test::InstallStandIn("record_call", script_));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPServerURL, "192.168.10.20"));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPUserName, "user"));
        // The blank, dollar sign and both kinds of quote would be altered if a shell ever parsed
        // the password; the argument test expects it back unchanged.
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPPass, "p a$s'w\"d"));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPOperationScriptPath, script_));
    }
    void TearDown() override
    {
        for (const auto& [key, value] : saved_)
            settings_->SetValue(key, value);
    }
    bool Ran() { return FileUtil::Exists(script_ + ".args"); }

    LoggerSettingXmlManager* settings_ = nullptr;
    std::vector<std::pair<std::string, std::string>> saved_;
    TempDir dir_;
    std::string script_;
};

TEST_F(SftpUtilTest, ScriptGetsExactlySixArgumentsInOrder)
{
    using Op = std::function<bool(const std::string&, const std::string&)>;
    struct Case {
        Op op;
        std::string word;
        std::string source;
        std::string destination;
    };
    ASSERT_TRUE(FileUtil::GetInstance()->CreateDirectory(dir_ / "DeviceXML", true));
    // A fetch writes to a temporary name beside its destination: the
    // destination's own name, hidden, with a unique ending.
    const Case cases[] = {
        {SftpUtil::Put, "put", "/media/sd card/log file.zip", "/upload/log file.zip"},
        {SftpUtil::Get, "get", "/firmware/pkg;rm -rf x.deb", dir_ / "pkg $(id).deb"},
        {SftpUtil::GetAll, "getall", "/firstdevicexml", dir_ / "DeviceXML/"},
    };
    // The start of the destination the script must receive. A put gets its full remote path; the
    // two fetches get the temporary name, without its unique ending.
    const std::vector<std::string> written = {"/upload/log file.zip", dir_ / ".pkg $(id).deb.transfer-",
                                              dir_ / ".DeviceXML.transfer-"};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        // Without this, a case whose script never ran would be judged on the arguments of the case
        // before it.
        test::RemoveFile(script_ + ".args");
        EXPECT_TRUE(c.op(c.source, c.destination)) << "case " << i;
        std::vector<std::string> args = test::RecordedArgs(script_);
        ASSERT_EQ(6u, args.size()) << "case " << i;
        const std::string destination = args[5];
        // A match at position 0 makes this a prefix test, since the unique ending can't be known
        // beforehand.
        EXPECT_EQ(0u, destination.rfind(written[i], 0)) << "case " << i << " " << destination;
        // The put adds nothing, so prefix and length together mean equality. A fetch adds six
        // characters for the unique ending, and getall one more for the trailing slash:
        // ".DeviceXML.transfer-" is followed by six characters and "/".
        EXPECT_EQ(written[i].size() + (i == 0 ? 0 : 6) + (i == 2 ? 1 : 0), destination.size()) << destination;
        // The destination has been checked on its own, so it is dropped and the other five can be
        // compared exactly.
        args.pop_back();
        const std::vector<std::string> expected = {"192.168.10.20", "user", "p a$s'w\"d", c.word, c.source};
        EXPECT_EQ(args, expected) << "case " << i;
    }
}

// A fetch that failed or was ended half way left its destination cut; one
// that succeeded replaces it whole. Into a folder, each file comes whole.
TEST_F(SftpUtilTest, AFetchReplacesItsDestinationWholeOrNotAtAll)
{
    // Takes the place of the recording script at the same path, so the settings need no change.
    ASSERT_TRUE(test::InstallStandIn("sftp_copy", script_));
    const std::string server = script_ + ".server";
    // Far longer than the three bytes of "old", so a copy cut half way equals neither text.
    const std::string remote(5011, 'r');
    ASSERT_TRUE(test::WriteTextFile(server + "/remote.xml", remote));
    ASSERT_TRUE(test::WriteTextFile(server + "/folder/one.xml", remote));
    const std::string folder = dir_ / "DeviceXML";
    struct Case {
        std::string cut; // "" for a transfer that succeeds
        bool all;
        std::string destination;
        // Expected both as the return value and as the fate of the file: true means the remote
        // text, false means the old text or still no file.
        bool replaced;
    };
    const Case cases[] = {
        {"stall", false, dir_ / "kept.xml", false},
        {"fail", false, dir_ / "kept.xml", false},
        {"fail", false, dir_ / "new.xml", false},
        {"", false, dir_ / "kept.xml", true},
        {"", false, dir_ / "new.xml", true},
        {"fail", true, folder + "/", false},
        {"", true, folder + "/", true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // Every case starts from the same state, whatever the one before it left: two files
        // holding "old" and no new.xml.
        ASSERT_TRUE(FileUtil::GetInstance()->CreateDirectory(folder, true));
        ASSERT_TRUE(test::WriteTextFile(dir_ / "kept.xml", "old"));
        ASSERT_TRUE(test::WriteTextFile(folder + "/one.xml", "old"));
        ::chmod((dir_ / "kept.xml").c_str(), 0640);
        test::RemoveFile(dir_ / "new.xml");
        if (c.cut.empty())
            test::RemoveFile(script_ + ".cut");
        else
            ASSERT_TRUE(test::WriteTextFile(script_ + ".cut", c.cut));
        // Only the stalled transfer meets a short limit: on a busy machine a
        // whole copy can take longer than it.
        if (c.cut == "stall")
            ::setenv(SftpUtil::kTimeLimitEnv.c_str(), "1000", 1);
        else
            ::unsetenv(SftpUtil::kTimeLimitEnv.c_str());
        // getall copies with the whole folder's wildcard; it fails with a
        // missing source folder.
        const bool done = c.all ? SftpUtil::GetAll(c.cut.empty() ? "folder" : "missing", c.destination)
                                : SftpUtil::Get("remote.xml", c.destination);
        EXPECT_EQ(c.replaced, done);
        const std::string file = c.all ? folder + "/one.xml" : c.destination;
        // Tells a failure that must keep the old text from one that must leave no file at all.
        // Just the new.xml cases start without a file.
        const bool existed = c.all || c.destination == dir_ / "kept.xml";
        if (c.replaced)
            EXPECT_TRUE(remote == test::ReadTextFile(file));
        else if (existed)
            EXPECT_EQ("old", test::ReadTextFile(file));
        else
            EXPECT_FALSE(FileUtil::Exists(file));
        struct stat info {};
        // The mode set above must survive a failed fetch and also a successful one, where the
        // content comes from a newly written file. For example, the fourth case replaces kept.xml
        // and still expects 0640.
        if (!c.all && existed && ::stat(file.c_str(), &info) == 0) {
            EXPECT_EQ(0640u, info.st_mode & 0777);
        }
        // Temporary names must be gone after success and failure alike. Both folders are searched
        // because a single file's temporary sits in the outer one, next to its destination.
        for (const std::string& place : {dir_.Path(), folder}) {
            for (const std::string& name : FileUtil::ListDirectory(place))
                EXPECT_EQ(std::string::npos, name.find(".transfer-")) << place << "/" << name;
        }
    }
    ::unsetenv(SftpUtil::kTimeLimitEnv.c_str());
}

// A file the logger loads takes a fetched file only once that loads: the
// check sees the whole fetched file before it replaces anything.
TEST_F(SftpUtilTest, AFetchTheCheckRefusesLeavesItsDestinationAsItWas)
{
    ASSERT_TRUE(test::InstallStandIn("sftp_copy", script_));
    ASSERT_TRUE(test::WriteTextFile(script_ + ".server/remote.xml", "fetched"));
    const std::string destination = dir_ / "kept.xml";
    for (const bool passes : {false, true}) {
        SCOPED_TRACE(passes ? "passes" : "refused");
        ASSERT_TRUE(test::WriteTextFile(destination, "old"));
        // Starts empty, so finding "fetched" in it later proves that the check was called and that
        // the file was complete by then.
        std::string seen;
        const bool done = SftpUtil::GetChecked("remote.xml", destination, [&](const std::string& path) {
            seen = test::ReadTextFile(path);
            // The check is handed the temporary file, which is why a refusal can leave the
            // destination untouched.
            EXPECT_NE(destination, path);
            return passes;
        });
        // The answer of the check decides the result, even though the transfer itself succeeded
        // both times.
        EXPECT_EQ(passes, done);
        EXPECT_EQ("fetched", seen);
        EXPECT_EQ(passes ? "fetched" : "old", test::ReadTextFile(destination));
        for (const std::string& name : FileUtil::ListDirectory(dir_.Path()))
            EXPECT_EQ(std::string::npos, name.find(".transfer-")) << name;
    }
}

TEST_F(SftpUtilTest, ResultFollowsTheExitStatus)
{
    ASSERT_TRUE(test::WriteTextFile(script_ + ".status", "4"));
    EXPECT_FALSE(SftpUtil::Put("/a", "/b"));
    EXPECT_TRUE(Ran());
    // A script that can't be started must give false as well, just like one that fails.
    ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPOperationScriptPath, dir_ / "missing.sh"));
    EXPECT_FALSE(SftpUtil::Get("/a", "/b"));
}

TEST_F(SftpUtilTest, OptionLikeOrControlCharacterValuesAreRefusedBeforeTheScriptRuns)
{
    struct Case {
        std::string key;  // a setting to change, or empty
        std::string value;
        std::string source;
        std::string destination;
    };
    // The first five cases spoil a path and the last three a setting. Each has one bad value,
    // either a leading "-" or a control character such as a new line, tab, carriage return or
    // 0x7f, so a missed refusal points at one rule.
    const Case cases[] = {
        {"", "", "-oProxyCommand=touch x", "/b"},
        {"", "", "/a", "-r"},
        {"", "", "/a\n/etc/passwd", "/b"},
        {"", "", "/a", std::string("/b\x7f")},
        {"", "", std::string("/a\tb"), "/b"},
        {kLoggerSettingSFTPServerURL, "-F/tmp/config", "/a", "/b"},
        {kLoggerSettingSFTPUserName, "user\r", "/a", "/b"},
        {kLoggerSettingSFTPPass, "-secret", "/a", "/b"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        std::string before;
        if (!c.key.empty()) {
            before = settings_->GetString(c.key);
            // The setting accepts the bad value, so the refusal has to come from Put.
            ASSERT_TRUE(settings_->SetValue(c.key, c.value));
        }
        EXPECT_FALSE(SftpUtil::Put(c.source, c.destination)) << "case " << i;
        // No case may start the script, so .args needs no removal between cases; if one did start
        // it, the later cases would fail here too.
        EXPECT_FALSE(Ran()) << "case " << i;
        if (!c.key.empty())
            settings_->SetValue(c.key, before);
    }
    // A "-" inside a value is fine.
    EXPECT_TRUE(SftpUtil::Put("/a-b", "/c-d"));
}

// A transfer that hung held its command (and the command lock) for good.
TEST_F(SftpUtilTest, ATransferPastItsTimeLimitIsEndedAndFails)
{
    struct Case {
        const char* env;  // null: unset
        long limitMs;
    };
    // Text that isn't a whole number above zero, or is too large, falls back to the default: "12x"
    // is not read as 12, and "300001" is not accepted. "1500" is taken as it stands.
    const Case cases[] = {
        {nullptr, SftpUtil::kTimeLimitMs}, {"", SftpUtil::kTimeLimitMs},       {"1500", 1500},
        {"0", SftpUtil::kTimeLimitMs},      {"-5", SftpUtil::kTimeLimitMs},    {"12x", SftpUtil::kTimeLimitMs},
        {"300001", SftpUtil::kTimeLimitMs}, {"300000", SftpUtil::kTimeLimitMs},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        if (cases[i].env == nullptr)
            ::unsetenv(SftpUtil::kTimeLimitEnv.c_str());
        else
            ::setenv(SftpUtil::kTimeLimitEnv.c_str(), cases[i].env, 1);
        // The loop relies on TimeLimit reading the environment at each call; a value kept from the
        // first call would fail at "1500".
        EXPECT_EQ(cases[i].limitMs, SftpUtil::TimeLimit().count()) << "case " << i;
    }
    // Between 1 and 5 minutes of the box's default.
    EXPECT_GE(SftpUtil::kTimeLimitMs, 60000);

    ::setenv(SftpUtil::kTimeLimitEnv.c_str(), "1000", 1);
    ASSERT_TRUE(test::InstallStandIn("sftp_copy", script_));
    ASSERT_TRUE(test::WriteTextFile(script_ + ".hang", "600\n"));
    ASSERT_TRUE(test::WriteTextFile(script_ + ".server/remote.txt", "remote\n"));
    EXPECT_FALSE(SftpUtil::Get("/remote.txt", dir_ / "fetched.txt"));
    // Shows that the script had started, so the false result is not an early refusal.
    EXPECT_TRUE(Ran());
    ::unsetenv(SftpUtil::kTimeLimitEnv.c_str());
    // Without the wait the same stand-in copies.
    test::RemoveFile(script_ + ".hang");
    EXPECT_TRUE(SftpUtil::Get("/remote.txt", dir_ / "fetched.txt"));
    EXPECT_EQ("remote\n", test::ReadTextFile(dir_ / "fetched.txt"));
}

} // namespace
} // namespace tarn

#include "config/sftp_util.h"

#include "common/box_fixture.h"
#include "config/logger_setting_xml_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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
        for (const auto* key : {&kLoggerSettingSFTPServerURL, &kLoggerSettingSFTPUserName, &kLoggerSettingSFTPPass,
                                &kLoggerSettingSFTPOperationScriptPath})
            saved_.emplace_back(*key, settings_->GetString(*key));
        script_ = dir_ / "sftp_operation.sh";
        ASSERT_TRUE(test::InstallStandIn("record_call", script_));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPServerURL, "192.168.10.20"));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingSFTPUserName, "user"));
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
    const Case cases[] = {
        {SftpUtil::Put, "put", "/media/sd card/log file.zip", "/upload/log file.zip"},
        {SftpUtil::Get, "get", "/firmware/pkg;rm -rf x.deb", "/tmp/pkg $(id).deb"},
        {SftpUtil::GetAll, "getall", "/firstdevicexml", "/usr/local/etc/marondehome/DeviceXML/"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        test::RemoveFile(script_ + ".args");
        EXPECT_TRUE(c.op(c.source, c.destination)) << "case " << i;
        const std::vector<std::string> expected = {"192.168.10.20", "user", "p a$s'w\"d", c.word, c.source, c.destination};
        EXPECT_EQ(test::RecordedArgs(script_), expected) << "case " << i;
    }
}

TEST_F(SftpUtilTest, ResultFollowsTheExitStatus)
{
    ASSERT_TRUE(test::WriteTextFile(script_ + ".status", "4"));
    EXPECT_FALSE(SftpUtil::Put("/a", "/b"));
    EXPECT_TRUE(Ran());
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
            ASSERT_TRUE(settings_->SetValue(c.key, c.value));
        }
        EXPECT_FALSE(SftpUtil::Put(c.source, c.destination)) << "case " << i;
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
        EXPECT_EQ(cases[i].limitMs, SftpUtil::TimeLimit().count()) << "case " << i;
    }
    // Between 1 and 5 minutes of the box's default.
    EXPECT_GE(SftpUtil::kTimeLimitMs, 60000);

    ::setenv(SftpUtil::kTimeLimitEnv.c_str(), "1000", 1);
    ASSERT_TRUE(test::InstallStandIn("sftp_copy", script_));
    ASSERT_TRUE(test::WriteTextFile(script_ + ".hang", "600\n"));
    ASSERT_TRUE(test::WriteTextFile(script_ + ".server/remote.txt", "remote\n"));
    EXPECT_FALSE(SftpUtil::Get("/remote.txt", dir_ / "fetched.txt"));
    EXPECT_TRUE(Ran());
    ::unsetenv(SftpUtil::kTimeLimitEnv.c_str());
    // Without the wait the same stand-in copies.
    test::RemoveFile(script_ + ".hang");
    EXPECT_TRUE(SftpUtil::Get("/remote.txt", dir_ / "fetched.txt"));
    EXPECT_EQ("remote\n", test::ReadTextFile(dir_ / "fetched.txt"));
}

} // namespace
} // namespace tarn

#include "config/package_version_util.h"

#include "common/box_fixture.h"
#include "config/logger_setting_xml_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarn {
namespace {

using test::TempDir;

// The rows differ in shape on purpose: padding with blanks, tabs in the tarn-contact row, a colon
// inside a name, and a row that ends after its name. With tarn-com present twice, a lookup must
// give 2.1 and not 2.0.
const char* const kListing =
    "Desired=Unknown/Install/Remove/Purge/Hold\n"
    "| Status=Not/Inst/Conf-files/Unpacked/halF-conf/Half-inst/trig-aWait/Trig-pend\n"
    "|/ Err?=(none)/Reinst-required (Status,Err: uppercase=bad)\n"
    "||/ Name            Version      Architecture Description\n"
    "+++-===============-============-============-=============================\n"
    "ii  tarn-logger     1.2.3        armhf        logger application\n"
    "ii  tarn-com        2.0          armhf        communication daemon\n"
    "rc  tarn-old        0.9          armhf        removed, configuration kept\n"
    "ii  libc6:armhf     2.36-9       armhf        GNU C Library\n"
    "ii  tarn-contact\t3.1-r2\tarmhf\tcontact library\n"
    "ii  tarn-broken\n"
    "ii  tarn-com        2.1          armhf        a later line wins\n";

class PackageVersionUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_ = LoggerSettingXmlManager::GetInstance();
        // Read before the first assertion, because TearDown also runs after a failed SetUp and
        // writes this value back.
        savedList_ = settings_->GetString(kLoggerSettingPackageListFilePath);
        dpkg_ = test::BoxRoot() + "/usr/bin/dpkg";
        ASSERT_TRUE(test::InstallStandIn("dpkg", dpkg_));
        ASSERT_TRUE(test::WriteTextFile(dpkg_ + ".list", kListing));
        // The path is set but no file exists there yet, so a test that wants a package list must
        // write one itself.
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingPackageListFilePath, dir_ / "package_list"));
    }
    void TearDown() override
    {
        settings_->SetValue(kLoggerSettingPackageListFilePath, savedList_);
        test::RemoveFile(dpkg_);
        test::RemoveFile(dpkg_ + ".list");
    }

    LoggerSettingXmlManager* settings_ = nullptr;
    std::string savedList_;
    std::string dpkg_;
    TempDir dir_;
};

TEST_F(PackageVersionUtilTest, ListedInstalledPackagesGetTheirVersions)
{
    ASSERT_TRUE(test::WriteTextFile(dir_ / "package_list",
                                    "tarn-logger\n"
                                    "tarn-com\n"
                                    "tarn-old\n"        // not installed (state rc)
                                    "not-installed\n"
                                    "tarn-logger \n"    // trailing blank: no match
                                    "tarn-contact\r\n"  // carriage return: no match
                                    "tarn-broken\n"     // no version column
                                    "\n"
                                    "libc6:armhf"));    // last line without a new line
    // The entry already in the map shows that loading adds to the map and does not clear it first.
    std::map<std::string, std::string> versions = {{"kept", "1"}};
    EXPECT_EQ(PackageVersionUtil::LoadPackageVersions(versions), 0);
    const std::map<std::string, std::string> expected = {
        {"kept", "1"}, {"tarn-logger", "1.2.3"}, {"tarn-com", "2.1"}, {"libc6:armhf", "2.36-9"}};
    EXPECT_EQ(versions, expected);

    // The same name without its carriage return now matches, so the earlier miss came from the
    // line ending and not from the tabs in the listing row.
    ASSERT_TRUE(test::WriteTextFile(dir_ / "package_list", "tarn-contact\n"));
    EXPECT_EQ(PackageVersionUtil::LoadPackageVersions(versions), 0);
    EXPECT_EQ(versions["tarn-contact"], "3.1-r2");
}

TEST_F(PackageVersionUtilTest, MissingListingOrPackageListFails)
{
    std::map<std::string, std::string> versions;
    // No package list file.
    EXPECT_EQ(PackageVersionUtil::LoadPackageVersions(versions), -1);
    EXPECT_TRUE(versions.empty());

    // No package manager listing.
    ASSERT_TRUE(test::WriteTextFile(dir_ / "package_list", "tarn-logger\n"));
    // The .list file stays in place, so the -1 comes from the missing command alone.
    test::RemoveFile(dpkg_);
    EXPECT_EQ(PackageVersionUtil::LoadPackageVersions(versions), -1);
    EXPECT_TRUE(versions.empty());
}

} // namespace
} // namespace tarn

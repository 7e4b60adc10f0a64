#include "config/file_replacement.h"

#include "common/box_fixture.h"
#include "common/file_util.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tarn {
namespace {

using test::TempDir;

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// What a transfer cut by the end of the process leaves: its temporary file
// or folder beside the destination, under the name the replacement made.
TEST(FileReplacement, TheLeftoversOfACutTransferAreRemovedAndNothingElse)
{
    TempDir dir;
    ASSERT_TRUE(FileUtil::CreateDirectory(dir / "sub", true));
    FileReplacement folder(dir / "DeviceXML/", FileReplacement::Kind::Folder);
    FileReplacement nested(dir / "sub/day.db", FileReplacement::Kind::File);
    ASSERT_TRUE(folder.IsReady());
    ASSERT_TRUE(nested.IsReady());
    ASSERT_TRUE(test::WriteTextFile(folder.WritePath() + "one.xml", "half"));
    const std::string made[] = {folder.WritePath().substr(0, folder.WritePath().size() - 1), nested.WritePath()};
    // Names only like the temporaries', and a link into a folder with one.
    const std::string kept[] = {dir / "notes.txt", dir / "a.xml.transfer-AbC123", dir / ".a.xml.transfer-AbC12",
                                dir / ".transfer-AbC123", dir / "sub/.b.xml.transfer-AbC1234", dir / "link"};
    for (const std::string& path : kept) {
        if (path != dir / "link") {
            ASSERT_TRUE(test::WriteTextFile(path, "kept"));
        }
    }
    TempDir elsewhere;
    FileReplacement linked(elsewhere / "x.xml", FileReplacement::Kind::File);
    ASSERT_EQ(0, ::symlink(elsewhere.Path().c_str(), (dir / "link").c_str()));

    for (const std::string& name :
         {std::string(".SystemSetting.xml.transfer-AbC123"), std::string(".DeviceXML.transfer-q1w2e3")})
        EXPECT_TRUE(FileReplacement::IsTemporaryName(name)) << name;
    for (const std::string& name : {std::string("a.xml.transfer-AbC123"), std::string(".transfer-AbC123"),
                                    std::string(".a.xml.transfer-AbC12"), std::string(".a.xml.transfer-AbC1234"),
                                    std::string(".a.xml")})
        EXPECT_FALSE(FileReplacement::IsTemporaryName(name)) << name;

    // Not into the folders unless asked.
    EXPECT_EQ(1, FileReplacement::RemoveLeftovers(dir.Path(), false));
    EXPECT_FALSE(Exists(made[0]));
    EXPECT_TRUE(Exists(made[1]));
    EXPECT_EQ(1, FileReplacement::RemoveLeftovers(dir.Path(), true));
    EXPECT_FALSE(Exists(made[1]));
    for (const std::string& path : kept)
        EXPECT_TRUE(Exists(path)) << path;
    // The link is not followed.
    EXPECT_TRUE(Exists(linked.WritePath()));
    EXPECT_EQ(0, FileReplacement::RemoveLeftovers(dir / "missing", true));
}

} // namespace
} // namespace tarn

#include "common/device_utility.h"

#include "common/box_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

using test::TempDir;

TEST(DeviceUtilityTest, CodeIsTheLastLineTrimmedAndWhole)
{
    TempDir dir;
    std::string tool = dir / "substratecode-generator";
    const std::string longCode(45, 'K');
    struct Case {
        std::string body;
        std::string code;
    };
    // The last line counts even when it is empty, so "CODE9" followed by a blank line gives no
    // code. A missing final newline or a failing exit status does not spoil a code that was
    // printed.
    const Case cases[] = {
        {"printf 'ABC123\\n'\n", "ABC123"},
        {"true\n", ""},
        {"printf 'ABC123'\n", "ABC123"},
        {"printf '  XYZ789 \\r\\n'\n", "XYZ789"},
        {"printf 'board tool v2\\nCODE9\\n'\n", "CODE9"},
        {"printf 'CODE9\\n\\n'\n", ""},
        // Codes longer than 31 characters come back whole.
        {"printf '" + longCode + "\\n'\n", longCode},
        {"printf 'ABC123\\n'\nexit 1\n", "ABC123"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        ASSERT_TRUE(test::WriteScript(tool, cases[i].body));
        EXPECT_EQ(DeviceUtility::ReadSubstrateCode(tool), cases[i].code) << "case " << i << ": " << cases[i].body;
    }
    EXPECT_EQ(DeviceUtility::ReadSubstrateCode(dir / "missing"), "");
}

TEST(DeviceUtilityTest, BoxCodeIsKeptForTheRunOnceRead)
{
    std::string tool = test::BoxRoot() + "/usr/local/bin/substratecode-generator";
    test::RemoveFile(tool);
    // An empty answer is not kept: the call after the tool is installed reads again. This expects
    // that nothing earlier in the process has already read a code.
    EXPECT_EQ(DeviceUtility::GetSubstrateCode(), "");

    ASSERT_TRUE(test::InstallStandIn("substratecode-generator", tool));
    ASSERT_TRUE(test::WriteTextFile(tool + ".code", "FIRST0001\n"));
    EXPECT_EQ(DeviceUtility::GetSubstrateCode(), "FIRST0001");
    // The tool would now answer differently, so getting the first code again shows that the kept
    // one is used.
    ASSERT_TRUE(test::WriteTextFile(tool + ".code", "SECOND0002\n"));
    EXPECT_EQ(DeviceUtility::GetSubstrateCode(), "FIRST0001");
    test::RemoveFile(tool);
    test::RemoveFile(tool + ".code");
}

} // namespace
} // namespace tarn

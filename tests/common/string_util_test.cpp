/*
 * Pins the behaviour of the StringUtil helpers with tables of input and expected result: number
 * parsing, hex and byte conversion, comparing, trimming, splitting and file reading. The number
 * parsers share one contract: they return the value read so far, or the nearest limit on overflow,
 * and report trouble only by setting an error flag to -1. They do not reset that flag, so the
 * tests set it to 0 before a call whose flag they check. A failure message names the table row, as
 * several inputs differ only by a blank.
 */
#include "common/string_util.h"

#include <climits>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarn {
namespace {

// One row for the integer parsers. The expected value is a long long so that 64-bit limits and
// unsigned 32-bit results both fit; flagged means that the parser sets the error to -1.
struct IntCase {
    const char* text;
    long long expected;
    bool flagged;
};

// The box's long is 32 bits; these rows pin the 32-bit saturation and flags
// whatever the width of long on the build machine.
TEST(StringUtilTest, ToIntParsesWithAutomaticBaseAndSaturatesAt32Bits)
{
    // The prefix picks the base, so "010" is 8 in octal, while "08" stops at the 8 and gives a
    // flagged 0. White space is accepted before the number but flagged after it. A limit itself is
    // valid: 2147483647 passes, and one more returns the same value with the flag set.
    const IntCase cases[] = {
        {"0", 0, false},
        {"42", 42, false},
        {"+5", 5, false},
        {"-12", -12, false},
        {"010", 8, false},
        {"08", 0, true},
        {"0x1f", 31, false},
        {"0X1F", 31, false},
        {" 7", 7, false},
        {"\t\n 42", 42, false},
        {"7 ", 7, true},
        {"12abc", 12, true},
        {"abc", 0, true},
        {"0x", 0, true},
        {"", 0, true},
        {"2147483647", INT32_MAX, false},
        {"2147483648", INT32_MAX, true},
        {"-2147483648", INT32_MIN, false},
        {"-2147483649", INT32_MIN, true},
        {"0x7fffffff", INT32_MAX, false},
        {"0x80000000", INT32_MAX, true},
        {"-0x80000000", INT32_MIN, false},
        {"4294967296", INT32_MAX, true},
        {"99999999999999999999", INT32_MAX, true},
        {"-99999999999999999999", INT32_MIN, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const IntCase& c = cases[i];
        int error = 0;
        const int value = StringUtil::ToInt(c.text, &error);
        EXPECT_EQ(value, c.expected) << "row " << i << " [" << c.text << "]";
        EXPECT_EQ(error, c.flagged ? -1 : 0) << "row " << i << " [" << c.text << "]";
        // The flag is optional: with a null pointer the value must be the same, but a caller can
        // then not tell "abc" from "0".
        EXPECT_EQ(StringUtil::ToInt(c.text, nullptr), c.expected) << "row " << i << " without flag";
    }
}

TEST(StringUtilTest, ToInt64KeepsValuesBeyond32Bits)
{
    // Prefixes, trailing characters and empty text are treated as in ToInt; only the limits are
    // wider. 4294967295 is kept here, where ToInt would saturate.
    const IntCase cases[] = {
        {"4294967295", 4294967295LL, false},
        {"0xffffffff", 4294967295LL, false},
        {"-1", -1, false},
        {"017", 15, false},
        {"9223372036854775807", LLONG_MAX, false},
        {"9223372036854775808", LLONG_MAX, true},
        {"-9223372036854775809", LLONG_MIN, true},
        {"1 ", 1, true},
        {"", 0, true},
        {"09", 0, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const IntCase& c = cases[i];
        int error = 0;
        EXPECT_EQ(StringUtil::ToInt64(c.text, &error), c.expected) << "row " << i << " [" << c.text << "]";
        EXPECT_EQ(error, c.flagged ? -1 : 0) << "row " << i << " [" << c.text << "]";
    }
}

TEST(StringUtilTest, HexToUIntReadsBase16AndFailsFrom80000000)
{
    // The base is fixed, so "010" is 16, though a 0x prefix is still accepted. Despite the
    // unsigned result, the upper limit is the signed one: "80000000" gives a flagged 7fffffff.
    // "-1" is within the signed range and wraps to ffffffff without a flag.
    const IntCase cases[] = {
        {"7fffffff", 0x7fffffff, false},
        {"80000000", 0x7fffffff, true},
        {"ffffffff", 0x7fffffff, true},
        {"0x1F", 31, false},
        {"ff", 255, false},
        {"010", 16, false},
        {"-1", 0xffffffff, false},
        {"fg", 15, true},
        {"ff ", 255, true},
        {"", 0, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const IntCase& c = cases[i];
        int error = 0;
        EXPECT_EQ(StringUtil::HexToUInt(c.text, &error), static_cast<unsigned int>(c.expected))
            << "row " << i << " [" << c.text << "]";
        EXPECT_EQ(error, c.flagged ? -1 : 0) << "row " << i << " [" << c.text << "]";
    }
}

TEST(StringUtilTest, ToDoubleParsesDecimalText)
{
    struct Case {
        const char* text;
        double expected;
        bool flagged;
    };
    // The point is the only decimal mark: "1,5" ends at the comma and gives a flagged 1.0. Too
    // large a number gives HUGE_VAL and the flag.
    const Case cases[] = {
        {"1.5", 1.5, false},
        {" -2.25", -2.25, false},
        {"1e3", 1000.0, false},
        {"0", 0.0, false},
        {"1,5", 1.0, true},
        {"3 ", 3.0, true},
        {"abc", 0.0, true},
        {"", 0.0, true},
        {"1e400", HUGE_VAL, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        int error = 0;
        EXPECT_DOUBLE_EQ(StringUtil::ToDouble(c.text, &error), c.expected) << "row " << i << " [" << c.text << "]";
        EXPECT_EQ(error, c.flagged ? -1 : 0) << "row " << i << " [" << c.text << "]";
    }
}

// A zero byte inside the text must not end the number early and pass as a success.
TEST(StringUtilTest, EmbeddedZeroByteIsATrailingCharacter)
{
    // The literal is in two parts because "\03" would be read as a single octal escape. The
    // explicit length 4 keeps the zero byte and the 3 behind it.
    const std::string text("12\0" "3", 4);
    int error = 0;
    EXPECT_EQ(StringUtil::ToInt(text, &error), 12);
    EXPECT_EQ(error, -1);
    // Without this reset, the -1 from the call before would satisfy the next check.
    error = 0;
    EXPECT_EQ(StringUtil::HexToUInt(text, &error), 0x12u);
    EXPECT_EQ(error, -1);
    error = 0;
    EXPECT_DOUBLE_EQ(StringUtil::ToDouble(text, &error), 12.0);
    EXPECT_EQ(error, -1);
}

TEST(StringUtilTest, ParsersNeverClearTheFlag)
{
    // Because a success leaves an earlier -1 in place, a caller can parse several fields with one
    // flag and test it once at the end.
    int error = -1;
    EXPECT_EQ(StringUtil::ToInt("5", &error), 5);
    EXPECT_EQ(StringUtil::ToInt64("5", &error), 5);
    EXPECT_EQ(StringUtil::HexToUInt("5", &error), 5u);
    EXPECT_DOUBLE_EQ(StringUtil::ToDouble("5", &error), 5.0);
    EXPECT_EQ(error, -1);
}

TEST(StringUtilTest, PackDigitPairs)
{
    struct Case {
        std::string text;
        // Counts digits of the text, not bytes of the result.
        size_t length;
        std::string expected;
    };
    // Each pair of digits becomes one character: "31" is 0x31, the character 1. An odd length
    // gives an empty result, and a zero byte ends it, so "0031" is empty and "3100" is "1". For
    // "4a", the low four bits of the letter a (0x61) are 1, which makes 0x41, the letter A.
    const Case cases[] = {
        {"3132", 4, "12"},
        {"313", 3, ""},
        {"0031", 4, ""},
        {"3100", 4, "1"},
        {"", 0, ""},
        {"313233", 4, "12"},
        {"3132", 3, ""},
        // Letters are not hex digits here: only their low four bits count.
        {"4a4b", 4, "AB"},
        // A length beyond the text reads no further than the text.
        {"3132", 10, "12"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(StringUtil::PackDigitPairs(c.text, c.length), c.expected)
            << "row " << i << " [" << c.text << "] length " << c.length;
    }
}

TEST(StringUtilTest, BytesAsHexAndAsCharacters)
{
    const unsigned char bytes[] = {0x00, 0x0A, 0xFF, 0x10, 0x61};
    // Digits are lower case and a leading zero is kept, so each byte takes exactly two characters.
    EXPECT_EQ(StringUtil::BytesToHex(bytes, sizeof(bytes)), "000aff1061");
    EXPECT_EQ(StringUtil::BytesToHex(bytes, 0), "");

    const unsigned char text[] = {'a', 0x00, 'b'};
    const std::string chars = StringUtil::BytesToString(text, sizeof(text));
    // The length is given because a plain literal would end at the zero byte, which must survive
    // the conversion.
    EXPECT_EQ(chars, std::string("a\0b", 3));
    EXPECT_EQ(StringUtil::BytesToString(text, 0), "");
}

TEST(StringUtilTest, PrefixSuffixAndCaseInsensitiveCompare)
{
    struct Case {
        const char* text;
        const char* affix;
        bool starts;
        bool ends;
    };
    // An empty affix matches any text here, even an empty one, one longer than the text does not
    // match, and case counts.
    const Case cases[] = {
        {"SystemSetting.xml", "System", true, false},
        {"SystemSetting.xml", ".xml", false, true},
        {"abc", "abc", true, true},
        {"ab", "abc", false, false},
        {"abc", "", true, true},
        {"", "", true, true},
        {"abc", "ABC", false, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(StringUtil::StartsWith(c.text, c.affix), c.starts) << "row " << i << " [" << c.text << "]";
        EXPECT_EQ(StringUtil::EndsWith(c.text, c.affix), c.ends) << "row " << i << " [" << c.text << "]";
    }

    // Only the sign of the result is checked. Case is folded before ordering: by raw codes "abc"
    // would come after "ABD". A text that is a prefix of the other sorts first.
    EXPECT_EQ(StringUtil::ICompare("CSV", "csv"), 0);
    EXPECT_EQ(StringUtil::ICompare("", ""), 0);
    EXPECT_LT(StringUtil::ICompare("abc", "ABD"), 0);
    EXPECT_GT(StringUtil::ICompare("b", "A"), 0);
    EXPECT_LT(StringUtil::ICompare("ab", "abc"), 0);
    EXPECT_GT(StringUtil::ICompare("abc", "AB"), 0);
}

TEST(StringUtilTest, TrimRemovesAsciiWhiteSpaceAtBothEnds)
{
    // The blank between c and d stays; text made only of blanks becomes empty.
    EXPECT_EQ(StringUtil::Trim(" \t\r\n\v\fabc d\f\v\n\r\t "), "abc d");
    EXPECT_EQ(StringUtil::Trim("x"), "x");
    EXPECT_EQ(StringUtil::Trim("   "), "");
    EXPECT_EQ(StringUtil::Trim(""), "");
}

TEST(StringUtilTest, Split)
{
    struct Case {
        std::string text;
        char delimiter;
        std::vector<std::string> expected;
    };
    // The delimiter ends a piece rather than separating two, so "a,b," has no empty third piece
    // and "," has one empty piece. Empty pieces at the start or in the middle are kept.
    const Case cases[] = {
        {"a,b,", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"", ',', {}},
        {",", ',', {""}},
        {",a", ',', {"", "a"}},
        {"abc", ',', {"abc"}},
        {"line1\nline2\n", '\n', {"line1", "line2"}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(StringUtil::Split(c.text, c.delimiter), c.expected) << "row " << i << " [" << c.text << "]";
    }
}

TEST(StringUtilTest, ReadFileGivesWholeFileOrEmptyText)
{
    test::TempDir dir;
    const std::string content = std::string("first\r\nsecond\n\0third", 20);
    const std::string path = dir / "data.txt";
    {
        // Binary mode keeps the line ends as given, and the enclosing block closes the stream, so
        // the content is flushed before it is read back.
        std::ofstream out(path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    EXPECT_EQ(StringUtil::ReadFile(path), content);

    ASSERT_TRUE(test::WriteTextFile(dir / "empty.txt", ""));
    EXPECT_EQ(StringUtil::ReadFile(dir / "empty.txt"), "");
    // A missing file and a directory give the same empty text as an empty file, so the result
    // alone cannot tell them apart.
    EXPECT_EQ(StringUtil::ReadFile(dir / "missing.txt"), "");
    EXPECT_EQ(StringUtil::ReadFile(dir.Path()), "");
}

} // namespace
} // namespace tarn

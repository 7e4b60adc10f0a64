/*
 * Compares two string-appending helpers with slow but plain references: HTML escaping with a loop
 * over single characters, and number formatting with snprintf. Each check starts from a string
 * that already holds text, so a helper that overwrites instead of appending fails too. The number
 * check adds random values to a fixed list of edge cases.
 */
#include "http/html_text.h"
#include "http/show_receive_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The escaping as the pages have always written it, one character at a time.
std::string ReferenceEscape(const std::string& text)
{
    std::string escaped;
    // Each input character is looked at once, so the ampersand of an entity just added is not
    // escaped again. Bytes of multi-byte characters match no branch and pass through.
    for (char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '"')
            escaped += "&quot;";
        else
            escaped += c;
    }
    return escaped;
}

// The pages' cells were built from temporaries per cell; now they are
// appended in runs, and must come out as before.
TEST(HtmlTextTest, EscapesAndCellsAreTheCharacterByCharacterForm)
{
    // The explicit length 11 keeps the zero byte and what follows it; without it the string would
    // end at "nul". Text that is already escaped is escaped again: "&amp;" becomes "&amp;amp;".
    const std::vector<std::string> texts = {
        "", "plain", "&", "<>", "\"\"", "a&b<c>d\"e", "&&&", "<script>alert(\"x\")</script>", "'single' stays",
        "入力電圧 &lt;", std::string("nul\0inside&", 11), "trailing<", ">leading", "&amp;"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const std::string expected = ReferenceEscape(text);
        std::string page = "<tr>";
        HtmlText::AppendCell(page, text);
        HtmlText::AppendEscaped(page, text);
        EXPECT_EQ(page, "<tr><td>" + expected + "</td>" + expected) << "row " << i << " [" << text << "]";
    }
}

std::string Printf3(double value)
{
    // The largest double has 309 digits before the point; with sign, point, three decimals and the
    // terminator that is 315 characters, so nothing is truncated.
    char text[400];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

// The measurement page's values were written by printf's "%.3f"; the
// faster formatting must write every value the same.
TEST(HtmlTextTest, MeasuredValuesAreWrittenAsPrintfWritesThem)
{
    // Signs count even where the number is zero or not finite: -0.0 is written "-0.000".
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.0005,
                                  0.0015,
                                  0.0025,
                                  -0.0005,
                                  1234.56789,
                                  -0.5,
                                  2.5e-4,
                                  999.9995,
                                  1e15 + 0.125,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // The seed differs on every run; the trace prints it on failure so that the same values can be
    // generated again.
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> plant(-100000.0, 100000.0);
    // Spans the same range as plant once divided: 1234 gives 1234.5 / 1000 = 1.2345, which a
    // double holds only approximately, so the rounding depends on the stored value.
    std::uniform_int_distribution<long> thousandths(-100000000, 100000000);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(plant(random));
        // Halves of a thousandth, where the rounding decides.
        values.push_back((static_cast<double>(thousandths(random)) + 0.5) / 1000.0);
        // Any 64-bit pattern read as a double, which also reaches huge exponents, subnormals and
        // NaNs.
        std::uint64_t bits = random();
        double any = 0.0;
        std::memcpy(&any, &bits, sizeof(any));
        values.push_back(any);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string text = "x";
        ShowReceiveValue::AppendValueText(text, values[i]);
        // Compared as text, since a NaN never equals itself; the first mismatch ends the test.
        ASSERT_EQ(text, "x" + Printf3(values[i])) << "row " << i;
    }
}

} // namespace
} // namespace tarn

/*
 * Runs LogText::Cut over a table of texts around the kMaxLength byte limit: a text within it must
 * come back unchanged, a longer one shortened, with its full byte count appended.
 */
#include "log/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

TEST(LogTextTest, OutsideTextIsCutAtTheLimitWithItsLength)
{
    const std::size_t limit = LogText::kMaxLength;
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case {
        std::string text;
        std::string expected;
    };
    // In the first split row the euro sign would cover bytes limit - 1 to limit + 1, so only limit
    // - 1 bytes stay. In the last row it ends exactly at the limit and is kept.
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {std::string(limit, 'a'), std::string(limit, 'a')},
        {std::string(limit + 1, 'a'), std::string(limit, 'a') + "...(" + std::to_string(limit + 1) + " bytes)"},
        {std::string(1024 * 1024, 'n'), std::string(limit, 'n') + "...(1048576 bytes)"},
        // Never ends inside a character: the one that would be split goes.
        {std::string(limit - 1, 'a') + euro + "b", std::string(limit - 1, 'a') + "...(" + std::to_string(limit + 3) +
                                                       " bytes)"},
        {std::string(limit - 3, 'a') + euro + "b", std::string(limit - 3, 'a') + euro + "...(" +
                                                       std::to_string(limit + 1) + " bytes)"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].expected, LogText::Cut(cases[i].text)) << "case " << i << " size " << cases[i].text.size();
}

} // namespace
} // namespace tarn

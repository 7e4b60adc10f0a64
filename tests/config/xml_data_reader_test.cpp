#include "config/xml_data_reader.h"

#include "common/xml_node.h"
#include "support/test_support.h"
#include "xml_data_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

// The check must agree with what really survives a write and a re-read of
// the settings file: every text it accepts comes back unchanged, every text
// it refuses would have broken or truncated the file.
TEST(XmlDataReaderTest, WritableTextMatchesWhatTheFileKeeps)
{
    const struct
    {
        std::string text;
        bool writable;
    } cases[] = {
        {"plain", true},
        {"", true},
        {"tab\there", true},
        {"line\nbreak", true},
        {"<&>\"'", true},
        {"\xE5\x8C\x97\xE6\x96\x97", true},       // CJK characters
        {"\xF0\x9F\x98\x80", true},               // outside the BMP
        {std::string("nul\0x", 5), false},
        {"bell\x07", false},
        {"esc\x1b", false},
        {"\x7f", true},                           // DEL is allowed in XML 1.0
        {"caf\xE9", false},                       // Latin-1 byte
        {"\xC3", false},                          // truncated sequence
        {"\xC0\xAF", false},                      // overlong "/"
        {"\xED\xA0\x80", false},                  // surrogate half
        {"\xEF\xBF\xBE", false},                  // U+FFFE
        {"\xEF\xBF\xBD", true},                   // replacement character
    };
    test::TempDir dir;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(c.writable, XmlDataReader::IsWritableText(c.text));
        if (!c.writable)
            continue;
        XmlNode root("logger");
        root.SetAttribute("planeName", c.text);
        root.AddChild(std::make_unique<XmlNode>("note"))->SetValue(c.text);
        const std::string path = dir / ("case" + std::to_string(i) + ".xml");
        ASSERT_TRUE(root.WriteFile(path));
        XmlNodePtr back = XmlNode::ParseFile(path);
        ASSERT_TRUE(back);
        ASSERT_EQ(1u, back->children.size());
        EXPECT_EQ(c.text, back->children[0]->value);
    }
}

TEST(XmlDataReaderTest, PlainFileNames)
{
    const struct
    {
        std::string name;
        bool plain;
    } cases[] = {{"", true},          {"PcsA", true},          {"Pcs A.v2", true}, {"a/b", false},
                 {"/abs", false},     {"..", false},           {"../x", false},    {"x\\y", false},
                 {"a..b", false},     {std::string("a\0b", 3), false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.plain, XmlDataReader::IsPlainFileName(c.name)) << "[" << c.name << "]";
}

TEST(XmlDataReaderTest, CountsCharactersNotBytes)
{
    EXPECT_EQ(0u, XmlDataReader::CountCharacters(""));
    EXPECT_EQ(5u, XmlDataReader::CountCharacters("abcde"));
    EXPECT_EQ(2u, XmlDataReader::CountCharacters("\xE5\x8C\x97\xE6\x96\x97"));
    // Not UTF-8: every byte counts.
    EXPECT_EQ(4u, XmlDataReader::CountCharacters("caf\xE9"));
}

} // namespace
} // namespace tarn

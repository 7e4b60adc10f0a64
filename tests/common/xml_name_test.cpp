/*
 * Puts each string of one table to three checks: whether it can be an XML name, a name without a
 * prefix, and text content.
 */
#include "common/xml_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

TEST(XmlNameTest, NamesAndTextsAnXmlFileCanHold)
{
    struct Case {
        std::string text;
        bool name;
        bool localName;
        bool xmlText;
    };
    // A colon is allowed in a name but not in a local name. Tab and newline pass as text, while
    // NUL, the bell character and malformed UTF-8 fail all three checks. The NUL row gives its
    // length because the literal alone would end at the NUL, and "b" stands apart from \xFF
    // because the hex escape would swallow it as a digit.
    const Case cases[] = {
        {"LogLevel", true, true, true},
        {"_a-b.c9", true, true, true},
        {"lggrdev:Devices", true, false, true},
        {"\xC3\xA9t\xC3\xA9", true, true, true},  // accented letters
        {"", false, false, true},
        {"1st", false, false, true},
        {"-a", false, false, true},
        {"a b", false, false, true},
        {"a%20b", false, false, true},
        {"a<b", false, false, true},
        {"tab\there", false, false, true},
        {"line\nbreak", false, false, true},
        {std::string("nul\0x", 5), false, false, false},
        {"bell\x07", false, false, false},
        {"bad\xFF", false, false, false},
        {"a\xFF" "b", false, false, false},
        {"\xC0\xAF", false, false, false},          // overlong "/"
        {"\xED\xA0\x80", false, false, false},      // a surrogate
        {"\xF0\x9F\x98\x80", true, true, true},  // outside the basic plane
        {"cut\xC3", false, false, false},
        {"\xEF\xBF\xBE", false, false, false},  // U+FFFE
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.name, XmlName::IsName(c.text)) << "case " << i;
        EXPECT_EQ(c.localName, XmlName::IsLocalName(c.text)) << "case " << i;
        EXPECT_EQ(c.xmlText, XmlName::IsText(c.text)) << "case " << i;
    }
}

} // namespace
} // namespace tarn

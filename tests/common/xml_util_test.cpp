/*
 * Parses one small document held in a string and checks, path by path, which text
 * XmlUtil::GetNodeText returns, with an empty string where nothing matches or the node is null.
 */
#include "common/xml_util.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

TEST(XmlUtilTest, TextOfTheNodeAtAPath)
{
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(
        "<logger serial=\"S1\"><general><serverUrl>https://cloud</serverUrl>"
        "<note>a<b>b</b>c</note></general>"
        "<item no=\"1\">one</item><item no=\"2\">two</item></logger>");
    struct Case {
        const char* path;
        const char* text;
    };
    // Positions count from zero, so item[1] is the second item, "two". Nested text is joined in
    // order: a, b and c give "abc".
    const Case cases[] = {
        {"/logger/general/serverUrl", "https://cloud"},
        {"general/serverUrl", ""},
        {"/logger/general/note", "abc"},
        {"/logger/item[1]", "two"},
        {"/logger/item[@no=1]", "one"},
        {"/logger[@serial]", "S1"},
        {"/logger/missing", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlUtil::GetNodeText(document, c.path), c.text) << c.path;
    // From the root element the path that matched nothing from the document now finds its node.
    const Poco::XML::Node* root = document->documentElement();
    EXPECT_EQ(XmlUtil::GetNodeText(root, "general/serverUrl"), "https://cloud");
    EXPECT_EQ(XmlUtil::GetNodeText(nullptr, "/logger"), "");
}

} // namespace
} // namespace tarn

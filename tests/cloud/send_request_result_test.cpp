/*
 * Tests how SendRequestResult judges the text a server sent back. A result starts with a status of
 * the exchange, ParseResponse then takes the reply, and after that the result tells whether it was
 * a success and hands out the raw text, the parsed tree or a part of its responseData. Text that
 * does not parse is kept as received and leads to a warning, whereas valid XML with another root
 * element gives no tree and no warning. The table tests capture the log around the call they
 * examine to tell these two apart.
 */
#include "cloud/send_request_result.h"
#include "common/xml_node.h"
#include "log/log_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

// Ends at the opening bracket because the text behind it differs from one reply to the next.
const std::string kParseWarn = "SendRequestResult Server response xml parse error. [";

// Puts the given XML, unescaped, into a complete reply. The part before it is 63 characters long:
// 38 for the declaration, one newline and 24 for the start tag.
std::string Reply(const std::string& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commandResponse id=\"3\">" + inside + "</commandResponse>\n";
}

TEST(SendRequestResultTest, NewResultIsNoSuccess)
{
    // No ParseResponse call follows, so this is the state a caller sees when the exchange never
    // got a reply: empty text and a null tree, which has to be checked before use.
    SendRequestResult result(SendRequestResult::kStatusSetupFailed);
    EXPECT_EQ(SendRequestResult::kStatusSetupFailed, result.GetStatus());
    EXPECT_FALSE(result.IsSuccess());
    EXPECT_EQ("", result.GetReply());
    EXPECT_EQ(nullptr, result.GetParsedReply());
}

// Only the whole text of the first `status` child counts; only a reply that
// is not XML is logged.
TEST(SendRequestResultTest, JudgesTheReply)
{
    struct Case
    {
        std::string reply;
        bool success;
        bool warned;
        // Whether GetParsedReply gives a tree, which takes both valid XML and the commandResponse
        // root.
        bool parsed;
    };
    // The status text is compared exactly, so a blank, a newline or lower case makes it no
    // success, while CDATA counts like plain text. A status inside responseData is not a child of
    // the root and does not count. Cutting the reply at 60 characters ends it inside the start
    // tag, just after the opening quote of id. A document type declaration is refused like broken
    // XML, even where the status itself reads SUCCESS, and so are an undeclared entity and a byte
    // that is not UTF-8.
    const std::vector<Case> cases = {
        {Reply("<status>SUCCESS</status>"), true, false, true},
        {Reply("<status>FAILURE</status>"), false, false, true},
        {Reply("<status>FAILURE</status><status>SUCCESS</status>"), false, false, true},
        {Reply("<status>SUCCESS</status><status>FAILURE</status>"), true, false, true},
        {Reply("<status> SUCCESS</status>"), false, false, true},
        {Reply("<status>SUCCESS\n</status>"), false, false, true},
        {Reply("<status>success</status>"), false, false, true},
        {Reply("<status><![CDATA[SUCCESS]]></status>"), true, false, true},
        {Reply("<detail/><status>SUCCESS</status>"), true, false, true},
        {Reply("<responseData><status>SUCCESS</status></responseData>"), false, false, true},
        {Reply(""), false, false, true},
        {"<commandRequest id=\"3\"><status>SUCCESS</status></commandRequest>", false, false, false},
        {"SUCCESS", false, true, false},
        {"", false, true, false},
        {Reply("<status>SUCCESS</status>").substr(0, 60), false, true, false},
        {"<!DOCTYPE commandResponse [<!ENTITY s \"SUCCESS\">]><commandResponse><status>&s;</status></commandResponse>",
         false, true, false},
        {"<!DOCTYPE commandResponse SYSTEM \"file:///etc/hostname\"><commandResponse><status>SUCCESS</status></commandResponse>",
         false, true, false},
        {Reply("<status>&s;</status>"), false, true, false},
        {Reply("<status>\xff</status>"), false, true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        test::LogCapture log(1);
        // The same status in each row, so the reply alone decides the outcome.
        SendRequestResult result(SendRequestResult::kStatusDone);
        result.ParseResponse(row.reply);
        EXPECT_EQ(row.success, result.IsSuccess()) << "row " << i << " reply [" << row.reply << "]";
        // The text must be kept unchanged even when it cannot be parsed.
        EXPECT_EQ(row.reply, result.GetReply()) << "row " << i;
        EXPECT_EQ(row.parsed, result.GetParsedReply() != nullptr) << "row " << i;
        EXPECT_EQ(row.warned, log.Contains(kParseWarn)) << "row " << i << " log [" << log.Text() << "]";
        // The log writes bytes that are not UTF-8 in its own way.
        const bool plain = row.reply.find('\xff') == std::string::npos;
        if (row.warned && plain) {
            // The reply is logged on one line, so it is put through the same LogText::OneLine
            // before the search. The bracket in front closes the one that kParseWarn leaves open.
            EXPECT_TRUE(log.Contains("] Response:[" + LogText::OneLine(row.reply) + "]"))
                << "row " << i << " log [" << log.Text() << "]";
        }
    }
}

TEST(SendRequestResultTest, KeepsTheParsedReply)
{
    SendRequestResult result(SendRequestResult::kStatusDone);
    result.ParseResponse(Reply("<status>SUCCESS</status><detail><code>0</code></detail>"));
    ASSERT_NE(nullptr, result.GetParsedReply());
    EXPECT_EQ("commandResponse", result.GetParsedReply()->name);
    EXPECT_EQ("3", result.GetParsedReply()->GetAttribute("id"));
    // Counts direct children, status and detail; the code element inside detail is not among them.
    EXPECT_EQ(2u, result.GetParsedReply()->children.size());
}

TEST(SendRequestResultTest, ResponseData)
{
    struct Case
    {
        std::string reply;
        std::string path;
        // An empty name stands for a null result, which is how the comparison below maps it.
        std::string found; // name of the returned root; empty: none
        bool warned;
    };
    const std::string withLogger =
        Reply(R"(<status>SUCCESS</status><responseData><logger loggerId="LG9"><general/></logger></responseData>)");
    // The path starts at responseData: "/logger" is its child and the empty path is responseData
    // itself. A reply with status FAILURE still gives its data, so a caller that cares must ask
    // IsSuccess as well.
    const std::vector<Case> cases = {
        {withLogger, "/logger", "logger", false},
        {withLogger, "", "responseData", false},
        {withLogger, "/logger/general", "general", false},
        {Reply("<status>SUCCESS</status><responseData><other/></responseData>"), "/logger", "", false},
        {Reply("<status>SUCCESS</status>"), "/logger", "", false},
        {Reply("<status>FAILURE</status><responseData><logger/></responseData>"), "/logger", "logger", false},
        {"<commandRequest><responseData><logger/></responseData></commandRequest>", "/logger", "", false},
        {"not xml", "/logger", "", true},
        {"", "/logger", "", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        SendRequestResult result(SendRequestResult::kStatusDone);
        result.ParseResponse(row.reply);
        // Begun after ParseResponse, so a warning found here was logged by GetResponseData itself.
        test::LogCapture log(1);
        std::unique_ptr<XmlNode> tree = result.GetResponseData(row.path);
        EXPECT_EQ(row.found, tree ? tree->name : std::string()) << "row " << i << " path [" << row.path << "]";
        EXPECT_EQ(row.warned, log.Contains(kParseWarn)) << "row " << i << " log [" << log.Text() << "]";
    }
}

TEST(SendRequestResultTest, ResponseDataIsACopyOwnedByTheCaller)
{
    SendRequestResult result(SendRequestResult::kStatusDone);
    result.ParseResponse(Reply(R"(<status>SUCCESS</status><responseData><logger loggerId="LG9"/></responseData>)"));
    std::unique_ptr<XmlNode> first = result.GetResponseData("/logger");
    ASSERT_NE(nullptr, first);
    // Changes the first copy only. If both calls gave out the same tree, or the result's own, the
    // second one would show "changed".
    first->SetAttribute("loggerId", "changed");
    std::unique_ptr<XmlNode> second = result.GetResponseData("/logger");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("LG9", second->GetAttribute("loggerId"));
}

} // namespace
} // namespace tarn

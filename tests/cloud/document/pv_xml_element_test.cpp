/*
 * Checks what the element classes write, driven by a table. Cases pairs a maker with the expected
 * text; the main test wraps each made element in a PVXMLDocument, writes it, compares the parsed
 * tree with the expected one and saves the text, and xmllint then reads the saved files as a
 * second parser. Smaller tests cover what the tree comparison cannot show: names that must raise,
 * and the declaration and line layout of the raw text. Forbidden characters are replaced in
 * values, whereas in names they raise.
 */
#include "cloud/document/document_test_support.h"
#include "cloud/document/command_detail_element.h"
#include "cloud/document/command_element.h"
#include "cloud/document/command_request_element.h"
#include "cloud/document/command_response_element.h"
#include "cloud/document/command_status_element.h"
#include "cloud/document/connection_record_element.h"
#include "cloud/document/device_record_element.h"
#include "cloud/document/error_record_element.h"
#include "cloud/document/list_data_element.h"
#include "cloud/document/list_oc_history_data_element.h"
#include "cloud/document/list_or_history_data_element.h"
#include "cloud/document/oc_history_data_element.h"
#include "cloud/document/or_history_data_element.h"
#include "cloud/document/pv_xml_document.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/request_data_element.h"
#include "cloud/document/request_xml_node_data_element.h"
#include "cloud/document/response_data_element.h"
#include "cloud/document/response_data_xml_element.h"
#include "cloud/document/simple_element.h"
#include "cloud/document/summary_record_element.h"
#include "cloud/document/sun_summary_data_element.h"
#include "cloud/document/xml_node_data_element.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <Poco/XML/XMLException.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace tarn {
namespace {

using test::FixedTime;

struct ElementCase
{
    const char* name;
    // A maker and not a finished element, so building happens inside the try block of the test and
    // a constructor that raises a Poco exception fails just its own row.
    std::function<PVXMLElementPtr()> make;
    std::string expected;
};

// Parses the content for elements that carry a ready-made tree. The error text is dropped, so the
// literals must be well-formed.
XmlNodePtr Tree(const std::string& xml)
{
    return XmlNode::ParseText(xml, nullptr, false);
}

// The date counts seconds since 1970 in 64 bits: 1700000000 is written as 20231114221320.
OutputControlHistoryDataPtr OcRow(std::int64_t date, int rate)
{
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = date;
    row->rate = rate;
    return row;
}

// A recoverDate of 0 marks a trip that is still open and is written as an empty recover_date.
OvgrRprHistoryDataPtr OrRow(std::int64_t errorDate, int errorType, std::int64_t recoverDate)
{
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = errorDate;
    row->error_type = errorType;
    row->recover_date = recoverDate;
    return row;
}

// Adds the pairs in the order given, so a later pair meets an earlier one of the same name.
// Returning the base pointer lets a maker build and decorate in one expression.
template <typename T>
PVXMLElementPtr WithAttributes(std::shared_ptr<T> element, std::initializer_list<std::pair<std::string, std::string>> attributes)
{
    for (const auto& attribute : attributes)
        element->AddAttribute(attribute.first, attribute.second);
    return element;
}

const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Both sides are parsed before the comparison, so escapes need not be spelled as the writer spells
// them. Mind the argument order of ListDataElement: its first text, 0102, lands in the p with x 2,
// while the p with x 1 stays empty.
std::vector<ElementCase> Cases()
{
    // Being constexpr, it can be used in the lambdas below without a capture. Adding 60 moves the
    // written time to 20231114221420.
    constexpr int t0 = 1700000000; // "20231114221320"
    return {
        {"CommandRequestElement", [] { return std::make_shared<CommandRequestElement>("12", "LG1", "PL1"); },
         R"(<commandRequest id="12" loggerId="LG1" plantId="PL1"/>)"},
        {"CommandRequestElement without identity", [] { return std::make_shared<CommandRequestElement>("1", "", ""); },
         R"(<commandRequest id="1" loggerId="" plantId=""/>)"},
        {"CommandElement", [] { return std::make_shared<CommandElement>("ReceiveLog"); }, "<command>ReceiveLog</command>"},
        {"RequestDataElement with children",
         [] {
             auto data = std::make_shared<RequestDataElement>();
             data->AddChild(std::make_shared<RecordDataElement>("a", 1));
             // A null child is skipped and leaves nothing between a and b.
             data->AddChild(nullptr);
             data->AddChild(std::make_shared<RecordDataElement>("b", 2));
             return data;
         },
         R"(<requestData><p x="1">a</p><p x="2">b</p></requestData>)"},
        {"RequestXmlNodeDataElement",
         [] {
             auto data = std::make_shared<RequestXmlNodeDataElement>(
                 Tree(R"(<logger loggerId="LG1"><general><serverUrl>http://x/</serverUrl></general></logger>)"));
             // The tree is the whole content of this class, so a child added beside it does not
             // reach the text.
             data->AddChild(std::make_shared<SimpleElement>("never", "written"));
             return data;
         },
         R"(<requestData><logger loggerId="LG1"><general><serverUrl>http://x/</serverUrl></general></logger></requestData>)"},
        {"CommandResponseElement", [] { return std::make_shared<CommandResponseElement>("5"); },
         R"(<commandResponse id="5"/>)"},
        {"CommandStatusElement true", [] { return std::make_shared<CommandStatusElement>(true); }, "<status>SUCCESS</status>"},
        {"CommandStatusElement false", [] { return std::make_shared<CommandStatusElement>(false); }, "<status>FAILURE</status>"},
        {"CommandDetailElement", [] { return std::make_shared<CommandDetailElement>("400", "Bad request"); },
         "<detail><code>400</code><message>Bad request</message></detail>"},
        {"CommandDetailElement empty", [] { return std::make_shared<CommandDetailElement>("", ""); }, "<detail/>"},
        {"CommandDetailElement message only", [] { return std::make_shared<CommandDetailElement>("", "No file"); },
         "<detail><message>No file</message></detail>"},
        {"ResponseDataElement", [] { return std::make_shared<ResponseDataElement>(); }, "<responseData/>"},
        {"ResponseDataXmlElement with a prefixed tree",
         [] {
             return std::make_shared<ResponseDataXmlElement>(Tree(
                 R"(<lggrdev:Devices xmlns:lggrdev="urn:tarn"><lggrdev:Device Version="2">x</lggrdev:Device></lggrdev:Devices>)"));
         },
         R"(<responseData><lggrdev:Devices xmlns:lggrdev="urn:tarn"><lggrdev:Device Version="2">x</lggrdev:Device></lggrdev:Devices></responseData>)"},
        {"ResponseDataXmlElement without a tree", [] { return std::make_shared<ResponseDataXmlElement>(nullptr); },
         "<responseData/>"},
        {"XmlNodeDataElement in its parent's place",
         [] {
             // XmlNodeDataElement has no tag of its own: the root of its tree becomes a direct
             // child of commandRequest. With a null tree it adds nothing at all.
             auto root = std::make_shared<CommandRequestElement>("3", "LG1", "PL1");
             root->AddChild(std::make_shared<XmlNodeDataElement>(
                 Tree(R"(<requestData><l x="1"><p x="1"/><p x="2">0101</p></l></requestData>)")));
             root->AddChild(std::make_shared<XmlNodeDataElement>(nullptr));
             return root;
         },
         R"(<commandRequest id="3" loggerId="LG1" plantId="PL1"><requestData><l x="1"><p x="1"/><p x="2">0101</p></l></requestData></commandRequest>)"},
        {"SimpleElement with a replaced attribute",
         [] {
             // The second id overwrites the first, so 3 remains; writing the attribute twice would
             // make the text malformed.
             return WithAttributes(std::make_shared<SimpleElement>("status", "ok"), {{"id", "1"}, {"id", "3"}});
         },
         R"(<status id="3">ok</status>)"},
        {"SimpleElement escaping", [] { return std::make_shared<SimpleElement>("message", "<a & 'b' \"c\">"); },
         R"(<message>&lt;a &amp; 'b' "c"&gt;</message>)"},
        {"RecordDataElement with an extra attribute",
         [] { return WithAttributes(std::make_shared<RecordDataElement>("3.0.5", 1), {{"name", "tarn-logger"}}); },
         R"(<p x="1" name="tarn-logger">3.0.5</p>)"},
        {"RecordDataElement empty", [] { return std::make_shared<RecordDataElement>("", 7); }, R"(<p x="7"/>)"},
        {"ListDataElement with an empty second text", [] { return std::make_shared<ListDataElement>("0102", "", 2); },
         R"(<l x="2"><p x="1"/><p x="2">0102</p></l>)"},
        {"SunSummaryDataElement", [] { return std::make_shared<SunSummaryDataElement>(); }, R"(<sun_summary_data v="1"/>)"},
        {"DeviceRecordElement", [] { return std::make_shared<DeviceRecordElement>("LG1", "PL1", "SN1", FixedTime()); },
         R"(<d lid="LG1" psid="PL1" sn="SN1" t="20231114221320"/>)"},
        {"DeviceRecordElement with a serial that is not UTF-8",
         [] { return std::make_shared<DeviceRecordElement>("LG1", "PL1", "TB\xff\xfe-0\x01" "7", FixedTime()); },
         R"(<d lid="LG1" psid="PL1" sn="TB)" + kReplacement + kReplacement + "-0" + kReplacement + R"(7" t="20231114221320"/>)"},
        {"SummaryRecordElement negative",
         [] { return std::make_shared<SummaryRecordElement>(-1234, "111202", 2, 1, "c-17", FixedTime(300)); },
         R"(<p sc="111202" fs="2" commonid="c-17" t="20231114221820" x="1">-1234</p>)"},
        {"SummaryRecordElement smallest",
         [] {
             // The smallest 32-bit value has no positive counterpart in 32 bits, so a conversion
             // that negates first would overflow.
             return std::make_shared<SummaryRecordElement>(std::numeric_limits<std::int32_t>::min(), "111101", 0, 3, "c",
                                                           FixedTime());
         },
         R"(<p sc="111101" fs="0" commonid="c" t="20231114221320" x="3">-2147483648</p>)"},
        {"ErrorRecordElement",
         [] { return std::make_shared<ErrorRecordElement>("0101", "1", "007", FixedTime(), "PCS", "3", 2); },
         R"(<e physicalid="0101" level="1" t="20231114221320" x="2" devicename="PCS" devicenumber="3">007</e>)"},
        {"ConnectionRecordElement", [] { return std::make_shared<ConnectionRecordElement>(1, 3, FixedTime(60)); },
         R"(<c index="3" t="20231114221420">1</c>)"},
        {"ConnectionRecordElement without a time", [] { return std::make_shared<ConnectionRecordElement>(0, 1, nullptr); },
         R"(<c index="1" t="">0</c>)"},
        {"OCHistoryDataElement", [] { return std::make_shared<OCHistoryDataElement>("80", "20231114221320"); },
         R"(<p date="20231114221320">80</p>)"},
        {"ListOCHistoryDataElement",
         [] { return std::make_shared<ListOCHistoryDataElement>(OutputControlHistoryDataList{OcRow(t0, 80), nullptr, OcRow(t0 + 60, 100)}); },
         R"(<li><p date="20231114221320">80</p><p date="20231114221420">100</p></li>)"},
        // dates after 2038 went through a 32-bit time_t on the box and came out between 1901 and 1970
        {"History dates after 2038",
         [] {
             auto root = std::make_shared<RequestDataElement>();
             // 2147483648 is 2 to the power 31, one more than a signed 32-bit count can hold, and
             // must come out as 2038-01-19 03:14:08. The second date is 2100-01-01 00:00:00.
             root->AddChild(std::make_shared<ListOCHistoryDataElement>(
                 OutputControlHistoryDataList{OcRow(2147483648LL, 80), OcRow(4102444800LL, 90)}));
             root->AddChild(std::make_shared<ListORHistoryDataElement>(
                 OvgrRprHistoryDataList{OrRow(4102444800LL, 1, 4102444860LL)}));
             return root;
         },
         R"(<requestData><li><p date="20380119031408">80</p><p date="21000101000000">90</p></li>)"
         R"(<li><p date="21000101000000" recover_date="21000101000100">1</p></li></requestData>)"},
        {"ListOCHistoryDataElement empty", [] { return std::make_shared<ListOCHistoryDataElement>(OutputControlHistoryDataList{}); },
         "<li/>"},
        {"ORHistoryDataElement", [] { return std::make_shared<ORHistoryDataElement>("2", "20231114221320", ""); },
         R"(<p date="20231114221320" recover_date="">2</p>)"},
        {"ListORHistoryDataElement open and closed trips",
         [] {
             return std::make_shared<ListORHistoryDataElement>(OvgrRprHistoryDataList{OrRow(t0, 2, 0), OrRow(t0 + 60, 1, t0 + 120)});
         },
         R"(<li><p date="20231114221320" recover_date="">2</p><p date="20231114221420" recover_date="20231114221520">1</p></li>)"},
        {"Characters XML forbids and a valid multi-byte text",
         [] {
             auto root = std::make_shared<RequestDataElement>();
             // The explicit length of 5 keeps the zero byte and the z behind it, which a plain C
             // string would cut off. Both control characters become one replacement each.
             root->AddChild(std::make_shared<SimpleElement>("a", std::string("x\x02y\0z", 5)));
             // U+FFFE and U+FFFF are proper UTF-8 but forbidden in XML. After them come an encoded
             // surrogate of three bytes and an overlong form of two; each of the four sequences
             // yields a single replacement character.
             root->AddChild(std::make_shared<SimpleElement>("b", "\xEF\xBF\xBE|\xEF\xBF\xBF|\xED\xA0\x80|\xC0\xAF"));
             // Tab and line feed are control characters XML allows, so they stay, as does the
             // multi-byte text.
             root->AddChild(std::make_shared<SimpleElement>("c", "北斗\t\n第二"));
             return root;
         },
         "<requestData><a>x" + kReplacement + "y" + kReplacement + "z</a><b>" + kReplacement + "|" + kReplacement +
             "|" + kReplacement + "|" + kReplacement + "</b><c>北斗\t\n第二</c></requestData>"},
    };
}

// Every element class writes its tag, attributes, text and children; the
// written text is well-formed for xmllint and parses into the expected tree.
TEST(PVXMLElementTest, WritesEachElementClass)
{
    test::TempDir dir;
    std::vector<std::string> files;
    const std::vector<ElementCase> cases = Cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ElementCase& row = cases[i];
        std::string text;
        // A raise is reported with its row name and the loop goes on; the row then has no file, so
        // xmllint sees only texts that were really written.
        try {
            text = PVXMLDocument(row.make()).ToString();
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << "row " << i << " [" << row.name << "] raised " << e.displayText();
            continue;
        }
        EXPECT_EQ("", test::TreeDifference(row.expected, text)) << "row " << i << " [" << row.name << "]\n" << text;
        const std::string file = dir / ("row" + std::to_string(i) + ".xml");
        ASSERT_TRUE(test::WriteTextFile(file, text));
        files.push_back(file);
    }
    // One launch covers all the files. It can also catch text that XmlNode, the parser behind
    // TreeDifference, might let through.
    EXPECT_EQ("", test::XmllintErrors(files));
}

// The empty tag name is no XML name, which is why the bare element raises when written, as the
// first row of InvalidNamesRaise expects.
TEST(PVXMLElementTest, BaseElementIsEmpty)
{
    PVXMLElement element;
    EXPECT_EQ("", element.GetTagName());
    EXPECT_EQ("", element.GetValue());
}

// A name that is no XML name would give a broken document: writing raises instead.
TEST(PVXMLElementTest, InvalidNamesRaise)
{
    // In order: an empty name, a space, a leading digit, an equals sign in an attribute name, an
    // empty attribute name, and a byte that is not UTF-8. Names are not repaired with a
    // replacement character as values are.
    const std::vector<std::function<PVXMLElementPtr()>> makers = {
        [] { return std::make_shared<PVXMLElement>(); },
        [] { return std::make_shared<SimpleElement>("two words", "x"); },
        [] { return std::make_shared<SimpleElement>("1st", "x"); },
        [] { return WithAttributes(std::make_shared<SimpleElement>("ok", "x"), {{"bad=", "1"}}); },
        [] { return WithAttributes(std::make_shared<RecordDataElement>("x", 1), {{"", "1"}}); },
        [] { return std::make_shared<SimpleElement>("n\xff", "x"); },
    };
    // Building and writing both run inside the check, so a row passes whichever of the two raises.
    for (std::size_t i = 0; i < makers.size(); ++i)
        EXPECT_THROW(PVXMLDocument(makers[i]()).ToString(), Poco::XML::XMLException) << "row " << i;
    // A null root and a node element with a null tree both leave the document without a root
    // element, although the latter is accepted as a child. The check is wider here: any Poco
    // exception will do.
    EXPECT_THROW(PVXMLDocument(nullptr).ToString(), Poco::Exception);
    EXPECT_THROW(PVXMLDocument(std::make_shared<XmlNodeDataElement>(nullptr)).ToString(), Poco::Exception);
}

// The tree comparisons parse the text and so cannot see the declaration or the white space; this
// test looks at the raw characters.
TEST(PVXMLElementTest, DocumentTextHasDeclarationAndLines)
{
    auto root = std::make_shared<CommandResponseElement>("9");
    root->AddChild(std::make_shared<CommandStatusElement>(true));
    const std::string text = PVXMLDocument(root).ToString();
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << text;
    // A child of the root sits on its own line behind exactly one tab.
    EXPECT_NE(std::string::npos, text.find("\n\t<status>SUCCESS</status>\n")) << text;
}

} // namespace
} // namespace tarn

/*
 * Exercises XmlNode in both directions: text and files parsed through Poco's DOM into a tree of
 * owned nodes, and trees written back as text or files. Write tests work in a temporary folder and
 * look at the target file, the folder listing and the reported errors, because a failed write must
 * leave the old file whole and no temporary file behind. ReportedErrors and the before-rename hook
 * both plug into static state, so they have to be removed before the objects they capture go away.
 * Parse tests expect null plus an error text for refused input.
 */
#include "common/xml_node.h"

#include "common/constants.h"
#include "common/system_error_hook.h"
#include "support/test_support.h"

#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace tarn {
namespace {

using test::FixturePath;
using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Collects the system errors reported while it lives.
class ReportedErrors
{
public:
    ReportedErrors()
    {
        // The callback holds a pointer to this object, so it must not stay registered longer than
        // the object lives; the destructor sees to that.
        SystemErrorHook::SetReporter([this](SystemErrorHook::Kind kind) {
            std::lock_guard<std::mutex> lock(mutex_);
            kinds_.push_back(kind);
        });
        // Emptying the list after registering drops anything delivered up to this point, so a test
        // counts its own errors.
        Clear();
    }
    // Sets the reporter to null and does not restore an earlier one, so two of these objects must
    // not overlap in one test.
    ~ReportedErrors() { SystemErrorHook::SetReporter(nullptr); }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kinds_.clear();
    }
    // Returns a copy made under the lock, so the caller can loop over it while further errors
    // arrive.
    std::vector<SystemErrorHook::Kind> Kinds()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kinds_;
    }

private:
    std::mutex mutex_;
    std::vector<SystemErrorHook::Kind> kinds_;
};

// Returns bare names in the order the folder gives them, unsorted, so the callers compare at most
// one expected entry. Dot files are listed too, which is how a leftover temporary file would show.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (Poco::DirectoryIterator it(folder), end; it != end; ++it)
        names.push_back(it.name());
    return names;
}

XmlNodePtr LoadFixture(const std::string& name, bool namespaces = true)
{
    std::string error;
    XmlNodePtr root = XmlNode::ParseFile(FixturePath("xml/" + name), &error, namespaces);
    // ASSERT macros need a function returning void, so this one records the failure and still
    // returns null; callers have to check the result before using it.
    EXPECT_NE(root, nullptr) << name << ": " << error;
    return root;
}

TEST(XmlNodeTest, BuildsFromDomKeepingLastTextAndElementChildrenOnly)
{
    std::string error;
    // The root holds three pieces of character data, "first", "cdata" and "last", and each
    // replaces the one before, so the value ends as "last". The comment leaves no trace, and b and
    // c become the two children.
    XmlNodePtr root = XmlNode::ParseText(
        "<a k=\"1\" j=\"two\">first<b>x</b><!-- note --><![CDATA[cdata]]>last<c/></a>", &error);
    ASSERT_NE(root, nullptr) << error;
    EXPECT_EQ(root->name, "a");
    EXPECT_EQ(root->GetAttribute("k"), "1");
    EXPECT_EQ(root->GetAttribute("j"), "two");
    EXPECT_EQ(root->attributes.size(), 2u);
    EXPECT_EQ(root->value, "last");
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children[0]->name, "b");
    EXPECT_EQ(root->children[0]->value, "x");
    EXPECT_EQ(root->children[1]->name, "c");
    EXPECT_TRUE(root->children[1]->value.empty());

    // Whitespace after the last child element is the last text node.
    XmlNodePtr spaced = XmlNode::ParseText("<a>\n  <b>x</b>\n</a>");
    ASSERT_NE(spaced, nullptr);
    EXPECT_EQ(spaced->value, "\n");

    // Converting back writes the children only, not the value.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    // The new element belongs to the document but is not in its tree until appendChild.
    Poco::AutoPtr<Poco::XML::Element> element = root->ToDomElement(document);
    document->appendChild(element);
    // A null document gives a null element; the cast gives the null pointer the document type.
    EXPECT_TRUE(root->ToDomElement(static_cast<Poco::XML::Document*>(nullptr)).isNull());
    EXPECT_EQ(element->nodeName(), "a");
    EXPECT_EQ(element->getAttribute("j"), "two");
    // childNodes hands over a list the caller must release, which the AutoPtr does.
    Poco::AutoPtr<Poco::XML::NodeList> childNodes = element->childNodes();
    ASSERT_EQ(childNodes->length(), 2u);
    EXPECT_EQ(childNodes->item(0)->nodeName(), "b");
    EXPECT_EQ(childNodes->item(0)->innerText(), "x");
    EXPECT_EQ(childNodes->item(1)->nodeName(), "c");
    EXPECT_FALSE(childNodes->item(1)->hasChildNodes());
}

TEST(XmlNodeTest, NamespaceUriIsRecordedOnTheRootOnly)
{
    XmlNodePtr aware = LoadFixture("device_definition.xml", true);
    XmlNodePtr plain = LoadFixture("device_definition.xml", false);
    ASSERT_NE(aware, nullptr);
    ASSERT_NE(plain, nullptr);

    EXPECT_EQ(aware->name, "lggrdev:Devices");
    // With namespace processing the URI of the root's prefix is stored under the plain key
    // "xmlns", while the name keeps its prefix as written.
    EXPECT_EQ(aware->GetAttribute("xmlns"), "urn:tarn:device");
    ASSERT_EQ(aware->children.size(), 1u);
    EXPECT_EQ(aware->children[0]->name, kEchoDevTagDevice);
    EXPECT_EQ(aware->children[0]->attributes.count("xmlns"), 0u);

    // Without namespace processing names are compared as written.
    EXPECT_EQ(plain->name, "lggrdev:Devices");
    // Without namespace processing no such entry is made, and ordinary attributes such as FileName
    // read as usual.
    EXPECT_EQ(plain->attributes.count("xmlns"), 0u);
    EXPECT_EQ(plain->GetAttribute("FileName"), "pcs.xml");
    const XmlNode* model = plain->GetPath(kEchoDevTagDevice + "/" + kDevTagDeviceInfo + "/" + kDevTagModel);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->value, "M-1");
}

TEST(XmlNodeTest, PathLookup)
{
    XmlNodePtr root = LoadFixture("plant_settings.xml");
    ASSERT_NE(root, nullptr);
    const XmlNode* channelList = root->GetPath(kXmlChannelList);
    ASSERT_NE(channelList, nullptr);

    struct Case
    {
        // Borrowed from the tree held by root, so the rows are valid while root lives.
        const XmlNode* from;
        std::string path;
        std::string expectedId;  // empty: no node
    };
    // A path starts at the children of the node and names one level per segment, so "system" alone
    // does not find general/system. An empty segment, whether leading, trailing, doubled or the
    // whole path, finds nothing. A selector such as [no:4] compares an attribute with the whole
    // text after the colon: it picks c4b, while plain "channel" picks c41. An empty selector value
    // matches nothing.
    const std::vector<Case> cases = {
        {root.get(), "general/system", "system"},
        {root.get(), "general", "general"},
        {root.get(), "/general/system", ""},
        {root.get(), "general/", ""},
        {root.get(), "general//system", ""},
        {root.get(), "", ""},
        {root.get(), "system", ""},
        {root.get(), "logger", ""},
        {root.get(), "channelList/channel[no:4]/addressList", "c4b-list"},
        {root.get(), "channelList/channel[no:4]/addressList/address[no:2]", "c4b-a2"},
        {root.get(), "channelList/channel[no:1]/addressList", "c1-list"},
        {root.get(), "channelList/channel[no:9]", ""},
        {root.get(), "channelList/channel", "c41"},
        {channelList, "channel[no:4]", "c4b"},
        {channelList, "channel[no:]", ""},
        {channelList, "channel[no:4-1]", ""},
        {channelList, "channel[id:c41]", "c41"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const XmlNode* found = c.from->GetPath(c.path);
        if (c.expectedId.empty()) {
            EXPECT_EQ(found, nullptr) << "row " << i << " path [" << c.path << "]";
        } else {
            ASSERT_NE(found, nullptr) << "row " << i << " path [" << c.path << "]";
            EXPECT_EQ(found->GetAttribute("id"), c.expectedId) << "row " << i << " path [" << c.path << "]";
        }
    }

    // The mutable lookup points into the same tree.
    XmlNode* system = root->GetPath("general/system");
    ASSERT_NE(system, nullptr);
    // The change has to be visible through a second lookup from the root, which shows that the
    // pointer is not to a copy.
    system->SetValue("off");
    EXPECT_EQ(root->GetPath("general")->GetChildValue("system"), "off");
}

TEST(XmlNodeTest, LookupsOfAbsentNamesGiveEmptyTextAndChangeNothing)
{
    XmlNode node("n");
    node.SetAttribute("a", "1");
    node.SetAttribute("a", "2");
    EXPECT_EQ(node.GetAttribute("a"), "2");
    EXPECT_EQ(node.GetAttribute("missing"), "");
    // Still one entry: setting "a" twice replaced its value, and reading "missing" did not insert
    // it, as operator[] on a map would.
    EXPECT_EQ(node.attributes.size(), 1u);
    EXPECT_EQ(XmlNode::GetAttribute(&node, "a"), "2");
    EXPECT_EQ(XmlNode::GetAttribute(nullptr, "a"), "");

    EXPECT_EQ(node.GetChildValue("c"), "");
    auto first = std::make_unique<XmlNode>("c");
    first->SetValue("first");
    auto second = std::make_unique<XmlNode>("c");
    second->SetValue("second");
    // AddChild takes ownership and returns a plain pointer to the stored node, which stays usable
    // after the unique_ptr is moved from.
    XmlNode* added = node.AddChild(std::move(first));
    node.AddChild(std::move(second));
    // A null child is ignored and null returned, so the count below stays at two.
    EXPECT_EQ(node.AddChild(nullptr), nullptr);
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(added, node.children[0].get());
    // With two children of the same name the first one answers.
    EXPECT_EQ(node.GetChildValue("c"), "first");
}

TEST(XmlNodeTest, TextForm)
{
    XmlNode leaf("v");
    leaf.SetValue("12");
    EXPECT_EQ(leaf.ToText(), "<v>12</v>\n");

    XmlNode parent("a");
    parent.SetAttribute("no", "4");
    parent.SetValue("dropped");
    auto child = std::make_unique<XmlNode>("b");
    child->SetValue("x");
    parent.AddChild(std::move(child));
    parent.AddChild(std::make_unique<XmlNode>("c"));
    // A node with children writes a line break after its start tag and drops its own value, here
    // "dropped". A child with neither value nor children is written as a start and end tag pair.
    EXPECT_EQ(parent.ToText(), "<a no=\"4\">\n<b>x</b>\n<c></c>\n</a>\n");

    // Unescaped values let a setting's text inject markup into the document.
    XmlNode risky("r");
    risky.SetAttribute("q", "say \"hi\" & <bye>");
    risky.SetValue("a<b>&c");
    // Markup characters are escaped in the attribute and in the value, so parsing the text again
    // gives the original strings and no extra elements.
    EXPECT_EQ(risky.ToText(), "<r q=\"say &quot;hi&quot; &amp; &lt;bye&gt;\">a&lt;b&gt;&amp;c</r>\n");
    std::string error;
    XmlNodePtr back = XmlNode::ParseText(risky.ToText(), &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->GetAttribute("q"), "say \"hi\" & <bye>");
    EXPECT_EQ(back->value, "a<b>&c");
}

TEST(XmlNodeTest, WriteFileRoundTripsAndReplacesTheFile)
{
    TempDir dir;
    const std::string path = dir / "SystemSetting.xml";
    ASSERT_TRUE(WriteTextFile(path, "old"));

    XmlNode root("logger");
    root.SetAttribute("serial", "a&b\"c");
    auto general = std::make_unique<XmlNode>(kXmlGeneral);
    auto url = std::make_unique<XmlNode>("serverUrl");
    url->SetValue("https://example.invalid/?a=1&b=<2>");
    general->AddChild(std::move(url));
    root.AddChild(std::move(general));

    ASSERT_TRUE(root.WriteFile(path));
    const std::string written = ReadTextFile(path);
    // rfind with position 0 can match at the start alone, so this asks whether the file begins
    // with the XML declaration.
    EXPECT_EQ(written.rfind("<?xml", 0), 0u) << written;

    std::string error;
    XmlNodePtr back = XmlNode::ParseFile(path, &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->name, "logger");
    EXPECT_EQ(back->GetAttribute("serial"), "a&b\"c");
    const XmlNode* readUrl = back->GetPath(kXmlGeneral + "/serverUrl");
    ASSERT_NE(readUrl, nullptr);
    EXPECT_EQ(readUrl->value, "https://example.invalid/?a=1&b=<2>");

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode. Without a mode argument the file ends up as
    // 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The file already exists with 0644, so this shows that the requested mode applies to a
    // replacement too.
    ASSERT_TRUE(root.WriteFile(path, 0600));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Only the target is left in the folder.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"SystemSetting.xml"});
}

// A write cut short between writing and renaming truncated the settings file.
TEST(XmlNodeTest, InterruptedWriteLeavesTheOldFileIntact)
{
    ReportedErrors errors;
    TempDir dir;
    const std::string path = dir / "LoggerSetting.xml";
    XmlNode first("LoggerSetting");
    first.SetValue("one");
    ASSERT_TRUE(first.WriteFile(path));
    const std::string before = ReadTextFile(path);

    std::string seenTemp;
    std::string tempText;
    // The hook runs once the temporary file is written and before it is renamed over the target;
    // returning false makes the write fail at that point. It captures locals by reference.
    XmlNode::SetBeforeRenameHook([&](const std::string& tempPath) {
        seenTemp = tempPath;
        tempText = ReadTextFile(tempPath);
        return false;
    });
    XmlNode second("LoggerSetting");
    second.SetValue("two");
    const bool written = second.WriteFile(path);
    // Cleared before the checks, so later writes run normally and the static hook does not keep
    // references to locals of this test.
    XmlNode::SetBeforeRenameHook(nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadTextFile(path), before);
    // The temporary file has to be in the target's own folder, because rename cannot cross file
    // systems.
    EXPECT_EQ(Poco::Path(seenTemp).parent().toString(), Poco::Path(path).parent().toString());
    EXPECT_NE(tempText.find("two"), std::string::npos) << "the new content was complete before the rename";
    // The failed write also removed its temporary file.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"LoggerSetting.xml"});
    EXPECT_EQ(errors.Kinds(), std::vector<SystemErrorHook::Kind>{SystemErrorHook::Kind::FileOperation});

    // The failure leaves nothing behind that blocks a later write of the same node.
    ASSERT_TRUE(second.WriteFile(path));
    EXPECT_NE(ReadTextFile(path).find("two"), std::string::npos);
}

TEST(XmlNodeTest, WriteFailuresReturnFalseAndReportTheFileError)
{
    ReportedErrors errors;
    TempDir dir;
    XmlNode node("n");
    // A missing parent folder is not created; the write fails.
    EXPECT_FALSE(node.WriteFile(dir / "missing/folder/n.xml"));
    EXPECT_FALSE(Poco::File(dir / "missing").exists());
    // A null node counts as a write failure and is reported like one, which accounts for the
    // second of the two errors below.
    EXPECT_FALSE(XmlNode::WriteDomFile(dir / "n.xml", nullptr));
    EXPECT_EQ(errors.Kinds().size(), 2u);
    for (SystemErrorHook::Kind kind : errors.Kinds())
        EXPECT_EQ(kind, SystemErrorHook::Kind::FileOperation);
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// Text that is not UTF-8 made the writer stop mid-document while the write
// still reported success, leaving a truncated settings file.
TEST(XmlNodeTest, TextTheWriterCannotEncodeFailsTheWriteAndKeepsTheOldFile)
{
    ReportedErrors errors;
    TempDir dir;
    const std::string path = dir / "SystemSetting.xml";
    XmlNode good("logger");
    good.SetValue("ok");
    ASSERT_TRUE(good.WriteFile(path));
    const std::string before = ReadTextFile(path);

    XmlNode bad("logger");
    auto child = std::make_unique<XmlNode>("deviceName");
    // The bytes 0xFF and 0xFE never occur in UTF-8.
    child->SetValue(std::string("pcs") + "\xff\xfe" + "1");
    bad.AddChild(std::move(child));
    bad.AddChild(std::make_unique<XmlNode>("after"));

    EXPECT_FALSE(bad.WriteFile(path));
    // The earlier content must be unchanged byte for byte, not just still parseable.
    EXPECT_EQ(ReadTextFile(path), before);
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"SystemSetting.xml"});
    EXPECT_EQ(errors.Kinds(), std::vector<SystemErrorHook::Kind>{SystemErrorHook::Kind::FileOperation});
}

TEST(XmlNodeTest, WriteDomFileStoresAReceivedElementUnchanged)
{
    TempDir dir;
    std::string error;
    // With namespace processing off, the xmlns:lggrdev declaration stays an ordinary attribute
    // that can be read back by its full name.
    Poco::AutoPtr<Poco::XML::Document> received = XmlNode::ParseDocumentText(
        "<commandRequest><lggrdev:Devices xmlns:lggrdev=\"urn:tarn:device\" FileName=\"pcs.xml\">"
        "<lggrdev:Device>v&amp;1</lggrdev:Device></lggrdev:Devices></commandRequest>",
        &error, false);
    ASSERT_FALSE(received.isNull()) << error;
    // There is no whitespace after the commandRequest tag, so the first child is the element and
    // not a text node. The pointer is borrowed from received.
    Poco::XML::Node* devices = received->documentElement()->firstChild();
    ASSERT_NE(devices, nullptr);

    const std::string byPathFirst = dir / "a.xml";
    const std::string byNodeFirst = dir / "b.xml";
    ASSERT_TRUE(XmlNode::WriteDomFile(byPathFirst, devices));
    // The two overloads differ in argument order and must write the same bytes.
    ASSERT_TRUE(XmlNode::WriteDomFile(devices, byNodeFirst));
    EXPECT_EQ(ReadTextFile(byPathFirst), ReadTextFile(byNodeFirst));

    XmlNodePtr back = XmlNode::ParseFile(byPathFirst, &error, false);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->name, "lggrdev:Devices");
    EXPECT_EQ(back->GetAttribute("FileName"), "pcs.xml");
    EXPECT_EQ(back->GetAttribute("xmlns:lggrdev"), "urn:tarn:device");
    EXPECT_EQ(back->GetChildValue(kEchoDevTagDevice), "v&1");

    // A whole document writes its root element.
    ASSERT_TRUE(XmlNode::WriteDomFile(dir / "c.xml", received.get()));
    XmlNodePtr whole = XmlNode::ParseFile(dir / "c.xml", &error, false);
    ASSERT_NE(whole, nullptr) << error;
    EXPECT_EQ(whole->name, "commandRequest");
}

TEST(XmlNodeTest, ParseFailuresGiveNullWithTheErrorText)
{
    TempDir dir;
    // A malformed file, a path that does not exist and a folder in place of a file.
    const std::vector<std::string> paths = {
        FixturePath("xml/malformed.xml"),
        dir / "absent.xml",
        dir.Path(),
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string error;
        EXPECT_EQ(XmlNode::ParseFile(paths[i], &error), nullptr) << "row " << i << " " << paths[i];
        EXPECT_FALSE(error.empty()) << "row " << i << " " << paths[i];
    }
    // Empty text, text without markup, mismatched tags and a second root element.
    const std::vector<std::string> texts = {"", "not xml", "<a><b></a>", "<a/><b/>"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string error;
        EXPECT_EQ(XmlNode::ParseText(texts[i], &error), nullptr) << "row " << i << " [" << texts[i] << "]";
        EXPECT_FALSE(error.empty()) << "row " << i << " [" << texts[i] << "]";
    }
    // The error pointer is optional; without it a failure still gives plain null.
    EXPECT_EQ(XmlNode::ParseText("<a/><b/>"), nullptr);
}

// Entity declarations let a received document read local files or expand
// into gigabytes.
TEST(XmlNodeTest, EntityDocumentsAreRefusedOrHarmless)
{
    const std::vector<std::string> fixtures = {"external_entity.xml", "entity_expansion.xml"};
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const std::string path = FixturePath("xml/" + fixtures[i]);
        for (bool namespaces : {true, false}) {
            std::string error;
            EXPECT_EQ(XmlNode::ParseFile(path, &error, namespaces), nullptr) << "row " << i << " " << fixtures[i];
            // The message shows that the refusal came from the document type check and not from
            // some other parse error.
            EXPECT_NE(error.find("document type"), std::string::npos) << "row " << i << " " << error;
        }

        // A parser set up the shared way, used directly, never loads the
        // external file and does not blow up.
        Poco::XML::DOMParser parser;
        XmlNode::ConfigureParser(parser);
        try {
            // Goes round ParseFile and its refusal, so this tests the parser settings on their
            // own.
            Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(ReadTextFile(path));
            const std::string text = document->documentElement()->innerText();
            EXPECT_EQ(text.find("root:"), std::string::npos) << "row " << i;
            // Expansion must stay under 16 MiB of text.
            EXPECT_LT(text.size(), 16u * 1024u * 1024u) << "row " << i;
        } catch (const Poco::Exception&) {
            // Refused by the parser: harmless as well.
        }
    }
}

TEST(XmlNodeTest, DocumentTypeDeclarationsAreRefusedWhereverThePrologPutsThem)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };
    // A declaration is found behind an XML declaration, a comment, a processing instruction or a
    // byte order mark (EF BB BF). The same characters inside a comment are accepted, so searching
    // the text for "<!DOCTYPE" would not be enough.
    const std::vector<Case> cases = {
        {"<!DOCTYPE r><r/>", false},
        {"<?xml version=\"1.0\"?>\n<!-- note -->\n<?pi x?>\n<!DOCTYPE r [<!ENTITY a \"x\">]><r>&a;</r>", false},
        {"\xEF\xBB\xBF<!DOCTYPE r><r/>", false},
        {"<?xml version=\"1.0\"?><r><!-- <!DOCTYPE r> --></r>", true},
        {"<!-- <!DOCTYPE r> --><r/>", true},
        {"\xEF\xBB\xBF<r>t</r>", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string error;
        const bool parsed = XmlNode::ParseText(cases[i].text, &error) != nullptr;
        EXPECT_EQ(parsed, cases[i].accepted) << "row " << i << " [" << cases[i].text << "] " << error;
    }
}

TEST(XmlNodeTest, ConversionsKeepTheOrderOfTheChildren)
{
    XmlNode root("list");
    std::vector<std::string> names;
    // Twelve children reach c10 and c11, which sorting by name would place before c2, so an
    // ordered container in place of a list would show.
    for (int i = 0; i < 12; ++i) {
        names.push_back("c" + std::to_string(i));
        // AddChild returns the stored node, so the value can be set after ownership has moved.
        root.AddChild(std::make_unique<XmlNode>(names.back()))->SetValue(std::to_string(i));
    }
    auto nested = std::make_unique<XmlNode>("nested");
    nested->AddChild(std::make_unique<XmlNode>("first"));
    nested->AddChild(std::make_unique<XmlNode>("second"));
    root.AddChild(std::move(nested));
    names.push_back("nested");

    TempDir dir;
    ASSERT_TRUE(root.WriteFile(dir / "tree.xml"));
    std::string error;
    Poco::AutoPtr<Poco::XML::Document> written = XmlNode::ParseDocumentFile(dir / "tree.xml", &error);
    ASSERT_FALSE(written.isNull()) << error;
    // The DOM copy of a received element keeps the order as well.
    ASSERT_TRUE(XmlNode::WriteDomFile(dir / "copy.xml", written.get()));
    // Byte equality covers order, values and layout at once.
    EXPECT_EQ(ReadTextFile(dir / "copy.xml"), ReadTextFile(dir / "tree.xml"));

    XmlNodePtr back = XmlNode::ParseFile(dir / "copy.xml", &error);
    ASSERT_NE(back, nullptr) << error;
    std::vector<std::string> got;
    for (const auto& child : back->children)
        got.push_back(child->name);
    EXPECT_EQ(got, names);
    EXPECT_EQ(back->children[11]->value, "11");
    const XmlNode* second = back->GetPath("nested/second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(back->children.back()->children.front()->name, "first");
}

// A settings file deeper than the stack allowed ended the process with a
// segmentation fault while it was read.
TEST(XmlNodeTest, DocumentsNestedTooDeeplyAreRefused)
{
    // Builds that many nested a elements, so depth 3 gives "<a><a><a></a></a></a>".
    auto nestedText = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    const struct
    {
        int depth;
        // The limit itself passes and one level more is refused; the last row is far deeper and
        // must end in an error, not a crash.
        bool accepted;
    } cases[] = {{XmlNode::kMaxDepth, true}, {XmlNode::kMaxDepth + 1, false}, {300000, false}};
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        for (bool namespaces : {true, false}) {
            std::string error;
            XmlNodePtr root = XmlNode::ParseText(nestedText(cases[i].depth), &error, namespaces);
            EXPECT_EQ(root != nullptr, cases[i].accepted) << "row " << i << " depth " << cases[i].depth;
            if (!cases[i].accepted) {
                // The 256 is written out here, so this text has to change together with the
                // message.
                EXPECT_NE(error.find("nested deeper than 256 levels"), std::string::npos) << "row " << i << " " << error;
            }
        }
    }
}

// A settings file linked to /dev/zero was read until memory ran out.
TEST(XmlNodeTest, FilesThatAreNotRegularOrTooLargeAreRefused)
{
    TempDir dir;
    // A valid document one byte over the limit.
    const std::string head = "<LoggerSetting><LogLevel>0</LogLevel></LoggerSetting>\n<!--";
    const std::string tail = "-->\n";
    // The comment is filled with as many x as bring head, filling and tail to exactly kMaxFileSize
    // + 1 bytes.
    const std::string over = head + std::string(XmlNode::kMaxFileSize + 1 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(over.size(), XmlNode::kMaxFileSize + 1);
    ASSERT_TRUE(WriteTextFile(dir / "over.xml", over));
    // Opening this link leads to an endless stream of zero bytes, so a reader without a check on
    // the file kind would not reach an end.
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.xml").c_str()), 0);

    std::string error;
    for (const std::string name : {"over.xml", "zero.xml"}) {
        // Otherwise the text left by the first file could satisfy the check for the second.
        error.clear();
        EXPECT_EQ(XmlNode::ParseFile(dir / name, &error), nullptr) << name;
        EXPECT_NE(error.find(dir / name), std::string::npos) << name << ": " << error;
    }
}

// A write refused for an attribute that is not UTF-8 leaked the attribute
// map it had taken (LeakSanitizer).
TEST(XmlNodeTest, RefusedAttributeTextLeaksNothing)
{
    ReportedErrors errors;
    TempDir dir;
    XmlNode bad("logger");
    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
    bad.SetAttribute("planeName", std::string("plant") + "\xc3\x28");
    bad.SetAttribute("serial", "TB-1");
    // Puts a second unencodable attribute on a child, next to the one on the root.
    bad.AddChild(std::make_unique<XmlNode>("general"))->SetAttribute("x", "\xff");
    EXPECT_FALSE(bad.WriteFile(dir / "SystemSetting.xml"));
    // The refused write leaves no file; the leak itself shows when the test runs under
    // LeakSanitizer.
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST(XmlNodeTest, StaleTemporaryFilesOfTheWriterAreRemovedAndNothingElse)
{
    // The name the writer itself gives its temporary file matches.
    TempDir dir;
    std::string writerTemp;
    // Returning true lets the rename go ahead, so the hook just notes the temporary name.
    XmlNode::SetBeforeRenameHook([&](const std::string& tempPath) {
        writerTemp = Poco::Path(tempPath).getFileName();
        return true;
    });
    XmlNode node("LoggerSetting");
    const bool written = node.WriteFile(dir / "LoggerSetting.xml");
    XmlNode::SetBeforeRenameHook(nullptr);
    ASSERT_TRUE(written);
    // Ties the pattern to the real writer: if the writer's naming changes and IsTempFileName does
    // not follow, this fails.
    EXPECT_TRUE(XmlNode::IsTempFileName(writerTemp)) << writerTemp;

    // The pattern is a leading dot, a file name, ".tmp" and exactly six letters or digits.
    const std::vector<std::string> stale = {".SystemSetting.xml.tmpAb12Cd", ".LoggerSetting.xml.tmpZZZZZ9",
                                            ".pcs.xml.tmp000000"};
    // Near misses, among them five or seven characters at the end, a hyphen among the six, no
    // leading dot, and no file name before ".tmp".
    const std::vector<std::string> kept = {
        "SystemSetting.xml",  ".SystemSetting.xml.tmpAb12C", ".SystemSetting.xml.tmpAb-2Cd",
        "notes.xml.tmpAb12Cd", "..tmpAb12Cd", ".SystemSetting.xml.tmpAb12Cde", ".SystemSetting.xml.bak"};
    for (const std::string& name : stale)
        ASSERT_TRUE(WriteTextFile(dir / name, "<SFTPPass>secret</SFTPPass>"));
    for (const std::string& name : kept)
        ASSERT_TRUE(WriteTextFile(dir / name, "x"));
    // Only regular files go: a folder or a link of that name stays.
    ASSERT_TRUE(Poco::File(dir / ".folder.xml.tmpAAAAAA").createDirectory());
    ASSERT_EQ(::symlink((dir / "SystemSetting.xml").c_str(), (dir / ".link.xml.tmpBBBBBB").c_str()), 0);

    // Has to exist before the removal so that it catches the lines logged for it.
    test::LogCapture log;
    // The count covers removed files, so the folder and the link with matching names are not in
    // it.
    EXPECT_EQ(XmlNode::RemoveStaleTempFiles(dir.Path()), static_cast<int>(stale.size()));
    for (const std::string& name : stale) {
        EXPECT_FALSE(Poco::File(dir / name).exists()) << name;
        EXPECT_TRUE(log.Contains("XmlNode Removed stale temporary file. file:[" + (dir / name) + "]")) << name;
    }
    for (const std::string& name : kept)
        EXPECT_TRUE(Poco::File(dir / name).exists()) << name;
    EXPECT_TRUE(Poco::File(dir / ".folder.xml.tmpAAAAAA").exists());
    EXPECT_TRUE(Poco::File(dir / ".link.xml.tmpBBBBBB").exists());
    // A folder that does not exist gives 0 and no exception.
    EXPECT_EQ(XmlNode::RemoveStaleTempFiles(dir / "missing"), 0);
}

} // namespace
} // namespace tarn

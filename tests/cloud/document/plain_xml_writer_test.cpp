/*
 * Compares PlainXmlWriter with the DOM writer of Poco, whose bytes serve as the reference. Random
 * documents made only of unprefixed elements, attributes and texts must be accepted and come out
 * identical. Documents with prefixes, namespaces, comments or character data sections, or without
 * a root, must be refused with false, and a forbidden control character must raise from both
 * writers. LibraryText gives the reference text, and RandomDocument builds the input from a seed.
 */
#include "cloud/document/plain_xml_writer.h"

#include <gtest/gtest.h>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/CDATASection.h>
#include <Poco/DOM/Comment.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/XML/XMLWriter.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The library's text of the document, as the cloud documents were written.
std::string LibraryText(Poco::XML::Document& document)
{
    std::ostringstream text;
    Poco::XML::DOMWriter writer;
    // The comparison is byte for byte, so line end, declaration and indentation are set here and
    // not left to defaults.
    writer.setNewLine("\n");
    writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.writeNode(text, &document);
    return text.str();
}

// No colon and no xmlns: such names belong to the documents the plain writer refuses, and one of
// them would fail the random test.
const std::vector<std::string> kNames = {"a", "b", "p", "commandResponse", "x1", "_n", "d-e", "f.g"};
// Covers markup characters, white space, multi-byte text and an entity already spelled out, whose
// ampersand must be escaped once more. Forbidden control characters are absent because they raise.
const std::vector<std::string> kPieces = {"a", "Z", "0", " ", "é", "入力", "\"", "'", "&", "<", ">", "\t",
                                          "\r", "\n", "]]>", "&amp;", "\xEF\xBF\xBD"};

// Builds the same sequence of documents for the same seed. They all draw from one generator, so
// reaching document 40 again means making the ones before it first.
class RandomDocument
{
public:
    explicit RandomDocument(unsigned seed) : random_(seed) {}

    Poco::AutoPtr<Poco::XML::Document> Make()
    {
        // AutoPtr takes over the reference that new or a create call hands out, and appendChild
        // adds one for the parent, so local pointers may go out of scope.
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        document->appendChild(MakeElement(*document, 0));
        return document;
    }

private:
    // Uniform in 0 to n - 1, so n must be at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string Text()
    {
        std::string text;
        for (int n = Below(6); n > 0; --n)
            text += kPieces[static_cast<std::size_t>(Below(static_cast<int>(kPieces.size())))];
        return text;
    }

    Poco::AutoPtr<Poco::XML::Element> MakeElement(Poco::XML::Document& document, int depth)
    {
        Poco::AutoPtr<Poco::XML::Element> element =
            document.createElement(kNames[static_cast<std::size_t>(Below(static_cast<int>(kNames.size())))]);
        // Set in any order; a name set twice keeps its last value.
        for (int n = Below(5); n > 0; --n)
            element->setAttribute(kNames[static_cast<std::size_t>(Below(static_cast<int>(kNames.size())))], Text());
        // Zero to four children down to depth 4 and none at depth 5, which bounds the tree at six
        // levels and ends the recursion.
        for (int n = depth < 5 ? Below(5) : 0; n > 0; --n) {
            // About one child in three is a text, so mixed content and neighbouring texts occur,
            // where the placing of line breaks matters.
            if (Below(3) == 0) {
                Poco::AutoPtr<Poco::XML::Text> text = document.createTextNode(Text());
                element->appendChild(text);
            } else {
                element->appendChild(MakeElement(document, depth + 1));
            }
        }
        return element;
    }

    std::mt19937 random_;
};

// The replies were written by the library's DOM writer; the plain writer
// must write every document it takes byte for byte as the library did.
TEST(PlainXmlWriterTest, WritesRandomPlainDocumentsAsTheLibraryDoes)
{
    // Each run tries new documents; the trace prints the seed with a failure, and putting that
    // number here repeats the run.
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomDocument documents(seed);
    for (int i = 0; i < 1000; ++i) {
        Poco::AutoPtr<Poco::XML::Document> document = documents.Make();
        std::string text;
        ASSERT_TRUE(PlainXmlWriter::Write(*document, text)) << "document " << i;
        ASSERT_EQ(text, LibraryText(*document)) << "document " << i;
    }
}

TEST(PlainXmlWriterTest, LeavesOtherDocumentsToTheLibrary)
{
    using Build = std::function<void(Poco::XML::Document&, Poco::XML::Element&)>;
    struct Case
    {
        const char* name;
        Build build;
    };
    const std::vector<Case> cases = {
        {"prefixed element",
         [](Poco::XML::Document& d, Poco::XML::Element& root) {
             Poco::AutoPtr<Poco::XML::Element> e = d.createElement("lggrdev:Device");
             root.appendChild(e);
         }},
        {"element in a namespace",
         [](Poco::XML::Document& d, Poco::XML::Element& root) {
             // The name has no colon, so only the namespace of the element tells it from a plain
             // one.
             Poco::AutoPtr<Poco::XML::Element> e = d.createElementNS("urn:tarn", "Device");
             root.appendChild(e);
         }},
        {"namespace declaration", [](Poco::XML::Document&, Poco::XML::Element& root) { root.setAttribute("xmlns", "urn:x"); }},
        {"prefixed attribute", [](Poco::XML::Document&, Poco::XML::Element& root) { root.setAttribute("a:b", "1"); }},
        {"comment",
         [](Poco::XML::Document& d, Poco::XML::Element& root) {
             Poco::AutoPtr<Poco::XML::Comment> c = d.createComment("c");
             root.appendChild(c);
         }},
        {"character data section",
         [](Poco::XML::Document& d, Poco::XML::Element& root) {
             Poco::AutoPtr<Poco::XML::CDATASection> c = d.createCDATASection("<c>");
             root.appendChild(c);
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        Poco::AutoPtr<Poco::XML::Element> root = document->createElement("root");
        document->appendChild(root);
        cases[i].build(*document, *root);
        // A preset value shows that a refusal leaves the output string untouched.
        std::string text = "kept";
        EXPECT_FALSE(PlainXmlWriter::Write(*document, text)) << "row " << i << " " << cases[i].name;
        EXPECT_EQ(text, "kept") << "row " << i << " " << cases[i].name;
    }
    Poco::AutoPtr<Poco::XML::Document> empty = new Poco::XML::Document;
    std::string text;
    EXPECT_FALSE(PlainXmlWriter::Write(*empty, text));
}

TEST(PlainXmlWriterTest, RefusesAControlCharacterAsTheLibraryDoes)
{
    for (const bool inAttribute : {false, true}) {
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        Poco::AutoPtr<Poco::XML::Element> root = document->createElement("root");
        document->appendChild(root);
        if (inAttribute) {
            // The y ends the hex escape, so the string holds three characters with 0x01, which XML
            // 1.0 forbids, in the middle.
            root->setAttribute("a", std::string("x\x01y"));
        } else {
            Poco::AutoPtr<Poco::XML::Text> text = document->createTextNode(std::string("x\x01y"));
            root->appendChild(text);
        }
        std::string text;
        EXPECT_THROW(LibraryText(*document), Poco::Exception) << inAttribute;
        EXPECT_THROW(PlainXmlWriter::Write(*document, text), Poco::Exception) << inAttribute;
    }
}

} // namespace
} // namespace tarn

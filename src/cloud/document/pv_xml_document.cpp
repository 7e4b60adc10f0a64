/*
 * Turns a tree of cloud elements into XML text. ToString borrows a name pool and passes it to
 * Write, which builds a DOM from the root element, mends its texts with MakeWritable and tries
 * PlainXmlWriter before falling back on the library's writer. The mending has to come before both
 * writers, because either throws on a forbidden control character.
 */
#include "cloud/document/pv_xml_document.h"

#include "cloud/document/plain_xml_writer.h"
#include "common/xml_name.h"
#include "common/xml_name_pool.h"

#include <Poco/DOM/Attr.h>
#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/CharacterData.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/Exception.h>
#include <Poco/TextConverter.h>
#include <Poco/TextIterator.h>
#include <Poco/UTF8Encoding.h>
#include <Poco/XML/XMLException.h>
#include <Poco/XML/XMLWriter.h>

#include <sstream>
#include <utility>

namespace tarn {
namespace {

constexpr int kReplacementCharacter = 0xFFFD;

// The characters XML 1.0 allows; everything else becomes U+FFFD.
int ToXmlCharacter(int c)
{
    if (c == '\t' || c == '\n' || c == '\r')
        return c;
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
        return kReplacementCharacter;
    return c;
}

// A quick test that spares most work for ASCII text. Tab and line breaks fail it although XML
// allows them; they just take the longer path and come out unchanged.
bool IsPlainText(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80)
            return false;
    }
    return true;
}

// The writer throws on a forbidden control character and silently cuts the
// text at a byte sequence that is not UTF-8; neither may reach it.
std::string ToWritableText(const std::string& text)
{
    if (IsPlainText(text))
        return text;
    static const Poco::UTF8Encoding utf8;
    Poco::TextConverter converter(utf8, utf8, kReplacementCharacter);
    std::string writable;
    // Converting UTF-8 to UTF-8 serves to decode and check every character: an undecodable
    // sequence takes the replacement, and the callback replaces forbidden ones. The bytes 61 01 62
    // become 61 EF BF BD 62.
    converter.convert(text, writable, &ToXmlCharacter);
    return writable;
}

// A name cannot be mended; writing it would give a broken document.
void CheckName(const std::string& name)
{
    // The bad name is itself made writable before it goes into the message.
    if (!XmlName::IsName(name))
        throw Poco::XML::XMLException("Invalid XML name", ToWritableText(name));
}

// Works in place and depth first. The document node passes both type tests untouched and only
// leads on to its children.
void MakeWritable(Poco::XML::Node& node)
{
    if (node.nodeType() == Poco::XML::Node::ELEMENT_NODE)
        CheckName(node.nodeName());
    // CharacterData is the common base of text, CDATA and comment nodes, so one branch covers
    // them.
    if (auto* data = dynamic_cast<Poco::XML::CharacterData*>(&node)) {
        const std::string writable = ToWritableText(data->getData());
        if (writable != data->getData())
            data->setData(writable);
    }
    if (node.hasAttributes()) {
        Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node.attributes();
        for (unsigned long i = 0; i < attributes->length(); ++i) {
            Poco::XML::Node* attribute = attributes->item(i);
            CheckName(attribute->nodeName());
            const std::string writable = ToWritableText(attribute->getNodeValue());
            if (writable != attribute->getNodeValue())
                attribute->setNodeValue(writable);
        }
    }
    for (Poco::XML::Node* child = node.firstChild(); child != nullptr; child = child->nextSibling())
        MakeWritable(*child);
}

} // namespace

PVXMLDocument::PVXMLDocument(PVXMLElementPtr root) : root_(std::move(root))
{
}

PVXMLDocument::~PVXMLDocument() = default;

std::string PVXMLDocument::ToString() const
{
    // Write returns a finished string, so no DOM node that uses the pool outlives the callback.
    return XmlNamePool::With([this](Poco::XML::NamePool* pool) { return Write(pool); });
}

std::string PVXMLDocument::Write(Poco::XML::NamePool* pool) const
{
    if (!root_)
        throw Poco::IllegalStateException("cloud document without a root element");
    // Built and written within the call: the thread's name pool serves.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document(pool);
    // Nobody listens: a mutation event per inserted node is only cost.
    document->suspendEvents();
    Poco::AutoPtr<Poco::XML::Element> root = root_->ToElement(*document);
    if (root.isNull())
        throw Poco::IllegalStateException("cloud document root wrote no element");
    document->appendChild(root);
    // Must follow appendChild, since the walk starts at the document and would otherwise find no
    // elements.
    MakeWritable(*document);

    std::string plain;
    // False means the tree holds something the fast writer does not take; nothing has been written
    // then, and the library starts afresh.
    if (PlainXmlWriter::Write(*document, plain))
        return plain;
    std::ostringstream text;
    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    // These options and the newline must match PlainXmlWriter's layout, or the format would depend
    // on which writer ran.
    writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.writeNode(text, document);
    return text.str();
}

} // namespace tarn

/*
 * Serialises a simple DOM tree straight into a string. Write first walks the whole tree with
 * IsPlain and declines before any output if something is outside the supported subset; only then
 * does a Printer recurse through the nodes. The Printer's depth, open-tag and content state
 * carries over from node to node and decides when a start tag gets its closing bracket and where a
 * line break may go.
 */
#include "cloud/document/plain_xml_writer.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/XML/XMLException.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarn {
namespace {

// Refuses prefixed names and anything that begins with "xmlns", so namespace declarations are left
// to the library's writer.
bool IsPlainName(const std::string& name)
{
    return name.find(':') == std::string::npos && name.compare(0, 5, "xmlns") != 0;
}

// Whether every node below is an element or text, every name plain.
bool IsPlain(const Poco::XML::Node& node)
{
    if (node.nodeType() == Poco::XML::Node::TEXT_NODE)
        return true;
    // CDATA sections, comments and processing instructions fail here as well, since they are
    // neither text nor elements.
    if (node.nodeType() != Poco::XML::Node::ELEMENT_NODE || !node.namespaceURI().empty() ||
        !IsPlainName(node.nodeName()))
        return false;
    if (node.hasAttributes()) {
        // The map is a new object that the caller must release, hence the AutoPtr.
        Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node.attributes();
        for (unsigned long i = 0; i < attributes->length(); ++i) {
            const Poco::XML::Node* attribute = attributes->item(i);
            if (!attribute->namespaceURI().empty() || !IsPlainName(attribute->nodeName()))
                return false;
        }
    }
    for (const Poco::XML::Node* child = node.firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!IsPlain(*child))
            return false;
    }
    return true;
}

// Tab, CR and LF become references in attribute values because an XML parser turns the raw
// characters into spaces there; in text they stay as they are.
void AppendEscaped(std::string& text, const std::string& data, bool attribute)
{
    for (const char c : data) {
        switch (c) {
        case '"':
            text += "&quot;";
            break;
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '\t':
            text += attribute ? "&#x9;" : "\t";
            break;
        case '\r':
            text += attribute ? "&#xD;" : "\r";
            break;
        case '\n':
            text += attribute ? "&#xA;" : "\n";
            break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
            // negative and count as control characters.
            if (static_cast<unsigned char>(c) < 32)
                throw Poco::XML::XMLException("Invalid character token.");
            text += c;
        }
    }
}

// The library's pretty printing: a new line and one tab per open element
// before a tag, unless text was written since the last tag.
class Printer
{
public:
    explicit Printer(std::string& text) : text_(text) {}

    void Element(const Poco::XML::Node& element)
    {
        // The parent's start tag is still open if this is its first written content.
        if (open_)
            CloseStartTag();
        // Uses the depth before it is raised: the root is at 0, its children get one tab.
        Indent();
        text_ += '<';
        text_ += element.nodeName();
        if (element.hasAttributes())
            Attributes(element);
        open_ = true;
        // Lets a first child element start on its own line; Text sets the flag again if text comes
        // first.
        content_ = false;
        ++depth_;
        for (const Poco::XML::Node* child = element.firstChild(); child != nullptr; child = child->nextSibling()) {
            if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE)
                Element(*child);
            else
                Text(child->getNodeValue());
        }
        --depth_;
        // Still open means that no child wrote anything, so the short form is used. A child
        // holding only empty text counts as nothing.
        if (open_) {
            text_ += "/>";
            open_ = false;
        } else {
            // After text this adds nothing, so a value such as 5 stays on one line between its
            // tags; after a child element the end tag gets a line of its own.
            Indent();
            text_ += "</";
            text_ += element.nodeName();
            text_ += '>';
        }
        content_ = false;
        if (depth_ == 0)
            text_ += '\n';
    }

private:
    void Attributes(const Poco::XML::Node& element)
    {
        Poco::AutoPtr<Poco::XML::NamedNodeMap> map = element.attributes();
        std::vector<std::pair<const std::string*, const std::string*>> sorted;
        sorted.reserve(map->length());
        for (unsigned long i = 0; i < map->length(); ++i) {
            const Poco::XML::Node* attribute = map->item(i);
            // Pointers to the strings inside the nodes avoid copies; they hold because the tree is
            // not changed while it is printed.
            sorted.emplace_back(&attribute->nodeName(), &attribute->getNodeValue());
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        for (const auto& attribute : sorted) {
            text_ += ' ';
            text_ += *attribute.first;
            text_ += "=\"";
            AppendEscaped(text_, *attribute.second, true);
            text_ += '"';
        }
    }

    void Text(const std::string& data)
    {
        if (data.empty())
            return;
        if (open_)
            CloseStartTag();
        // Suppresses the next line break, which would otherwise become part of the element's text.
        content_ = true;
        AppendEscaped(text_, data, false);
    }

    void CloseStartTag()
    {
        text_ += '>';
        open_ = false;
    }

    void Indent()
    {
        if (content_)
            return;
        text_ += '\n';
        text_.append(static_cast<std::size_t>(depth_), '\t');
    }

    std::string& text_;
    int depth_ = 0;
    bool open_ = false;
    // After the declaration the root starts on its own line already.
    bool content_ = true;
};

} // namespace

bool PlainXmlWriter::Write(const Poco::XML::Document& document, std::string& text)
{
    const Poco::XML::Node* root = document.documentElement();
    // The root must be the document's only node: a comment or processing instruction beside it
    // would be lost here.
    if (root == nullptr || root != document.firstChild() || root->nextSibling() != nullptr || !IsPlain(*root))
        return false;
    std::string written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Printing goes to a local string, so an exception for a control character leaves the caller's
    // text unchanged.
    Printer(written).Element(*root);
    text = std::move(written);
    return true;
}

} // namespace tarn

#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Poco {
namespace XML {
class DOMParser;
}
}

namespace tarn {

class XmlNode;
using XmlNodePtr = std::shared_ptr<XmlNode>;

// A small XML tree: name, attributes, text value and child elements. A node
// owns its whole subtree; pointers returned by lookups point into the tree and
// live as long as it does. A tree is used by one thread at a time.
class XmlNode
{
public:
    using AttributeMap = std::unordered_map<std::string, std::string>;
    using ChildList = std::vector<std::unique_ptr<XmlNode>>;

    // The largest XML file read (settings and device definitions): twenty
    // times the plant settings of 4 channels of 31 devices. A larger file is
    // refused like a broken one.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;
    // The deepest nesting of elements a parsed document may have; the
    // system's own files nest fewer than 16 levels.
    static constexpr int kMaxDepth = 256;

    // An element with that name, no attributes, empty value, no children.
    explicit XmlNode(const std::string& name);
    // Builds the node and its subtree from a DOM element. `parent` is only
    // used to know whether this is the root (null): a root whose namespace
    // URI is not empty gets the attribute "xmlns" set to it.
    XmlNode(const XmlNode* parent, const Poco::XML::Node* element);
    virtual ~XmlNode();

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Appends a child and takes it over; returns it (null for a null child).
    XmlNode* AddChild(std::unique_ptr<XmlNode> child);

    void SetAttribute(const std::string& attributeName, const std::string& attributeValue);
    // The attribute's value, or an empty text when there is none.
    std::string GetAttribute(const std::string& attributeName) const;
    // The same for a possibly null node.
    static std::string GetAttribute(const XmlNode* node, const std::string& attributeName);

    void SetValue(const std::string& text);
    // The value of the first direct child with that name, or an empty text.
    std::string GetChildValue(const std::string& childName) const;

    // Path lookup below this node: tokens separated by "/", each an element
    // name or "name[key:value]" (letters and digits only) to pick by an
    // attribute; among several matches the last one wins. Null when a token
    // matches nothing, and for an empty path or a leading "/".
    XmlNode* GetPath(const std::string& path);
    const XmlNode* GetPath(const std::string& path) const;

    // A new element of `document` for this node and its subtree: attributes,
    // then either the children or, without children, the value as text.
    Poco::AutoPtr<Poco::XML::Element> ToDomElement(Poco::XML::Document& document) const;
    // The same for a document pointer (an AutoPtr converts); null for null.
    Poco::AutoPtr<Poco::XML::Element> ToDomElement(Poco::XML::Document* document) const;

    // Writes this node as the root of a new document (XML declaration, pretty
    // printed, new line "\n"). The file is replaced atomically: a temporary
    // file in the same folder is written, flushed to disk and renamed over the
    // target, so the old file stays intact until the new one is complete.
    // False on failure, with an Error line and the file-operation system error.
    bool WriteFile(const std::string& path, unsigned int mode = 0644) const;
    // Imports a DOM node (deeply; a document gives its root element) into a
    // new document and writes it the same way.
    static bool WriteDomFile(const std::string& path, const Poco::XML::Node* node, unsigned int mode = 0644);
    static bool WriteDomFile(const Poco::XML::Node* node, const std::string& path, unsigned int mode = 0644);

    // The subtree as XML text: "<name a="v">value</name>\n", or with children
    // "<name>\n" + children + "</name>\n". Attribute values and text are
    // escaped.
    std::string ToText() const;

    // Parsing. Every parser of outside XML has the settings of ConfigureParser:
    // encoding "UTF-8", whitespace kept, external entities and DTDs never
    // loaded. Documents with a DOCTYPE are refused, which also keeps entity
    // expansion out. `namespaces` switches namespace processing (and prefix
    // reporting) on or off; names keep their prefix either way.
    static void ConfigureParser(Poco::XML::DOMParser& parser, bool namespaces = true);
    // Parses a file or a text into a DOM document; null on failure, with a
    // Debug line and the error text in *error when given. Never throws. A
    // file is read only when it is a regular file of at most kMaxFileSize;
    // a document nested deeper than kMaxDepth is refused.
    static Poco::AutoPtr<Poco::XML::Document> ParseDocumentFile(const std::string& path, std::string* error = nullptr, bool namespaces = true);
    // Pooled: with the thread's name pool, for a document that the calling
    // thread drops before its call ends.
    static Poco::AutoPtr<Poco::XML::Document> ParseDocumentText(const std::string& text, std::string* error = nullptr, bool namespaces = true,
                                                                bool pooled = false);
    // The same, converted into a tree of the root element.
    static XmlNodePtr ParseFile(const std::string& path, std::string* error = nullptr, bool namespaces = true);
    static XmlNodePtr ParseText(const std::string& text, std::string* error = nullptr, bool namespaces = true);

    // Removes from the folder the temporary files that WriteFile and
    // WriteDomFile leave when the process dies between writing and renaming
    // (names of the writer's own pattern, regular files only); each removal
    // is logged. Run at start, before anything in the folder is written.
    // The number removed.
    static int RemoveStaleTempFiles(const std::string& folder);
    // True for a name of the writer's temporary-file pattern.
    static bool IsTempFileName(const std::string& fileName);

    // Test seam: called after the temporary file is written and synced and
    // before it is renamed over the target; returning false makes the write
    // fail there (the temporary file is removed). Null restores normal writes.
    static void SetBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook);

    std::string name;
    AttributeMap attributes;
    std::string value;
    ChildList children;
};

} // namespace tarn

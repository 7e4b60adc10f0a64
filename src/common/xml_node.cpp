/*
 * Reads, holds and writes XML as a tree of nodes that own their children. Text is first checked
 * for a DOCTYPE and over-long markup, then goes through a SAX parser, the nesting filter and the
 * DOM builder; for callers that want nodes, the DOM is copied into a tree. Writing puts a tree or
 * a DOM node into a fresh document, serialises it to a temporary file and renames that over the
 * target. Parse failures return null with a Debug line; write failures return false with an Error
 * line and a report to SystemErrorHook.
 */
#include "common/xml_node.h"

#include "common/xml_name_pool.h"

#include "common/file_util.h"
#include "common/system_error_hook.h"
#include "common/xml_markup_limit.h"
#include "common/xml_nesting_filter.h"
#include "log/logger_log.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/DocumentType.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/RegularExpression.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/TextIterator.h>
#include <Poco/UTF8Encoding.h>
#include <Poco/XML/XMLWriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

namespace tarn {
namespace {

const std::string kTag = "XmlNode";
// Temporary files of the writer are "." + target name + ".tmp" + the six
// characters mkostemp chooses.
const std::string kTempInfix = ".tmp";
constexpr std::size_t kTempSuffixLength = 6;

// Guards g_beforeRenameHook, which one thread may replace while another is writing a file.
std::mutex g_hookMutex;
std::function<bool(const std::string&)> g_beforeRenameHook;

// The settings of every parser of outside XML (see ConfigureParser), for a
// DOM parser or the SAX parser below a DOM builder.
template <typename Parser>
void ConfigureReading(Parser& parser, bool namespaces)
{
    parser.setEncoding("UTF-8");
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, namespaces);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, namespaces);
    // With external entities off, a document cannot make the parser open other files or addresses.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
}

std::function<bool(const std::string&)> BeforeRenameHook()
{
    // Returns a copy, so the hook runs without the lock held: it may take its time or even set
    // another hook without a deadlock.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_beforeRenameHook;
}

const Poco::RegularExpression& PathTokenPattern()
{
    // Compiled once, on first use. The pattern is not anchored, so it may match in the middle of a
    // token; ParseToken puts the rest back.
    static const Poco::RegularExpression pattern("([a-zA-Z0-9]+)\\[([a-zA-Z0-9]+):([a-zA-Z0-9]+)\\]");
    return pattern;
}

// One step of a path. An empty key means that the name alone decides; otherwise the attribute
// called key must equal wanted.
struct PathToken
{
    std::string name;
    std::string key;
    std::string wanted;
};

// "channel[no:4]" -> {channel, no, 4}; anything else is a plain name.
PathToken ParseToken(const std::string& token)
{
    PathToken parsed{token, std::string(), std::string()};
    Poco::RegularExpression::MatchVec groups;
    // A full match counts four groups: the whole and the three in parentheses.
    if (PathTokenPattern().match(token, 0, groups) < 4)
        return parsed;
    const auto& whole = groups[0];
    // What surrounds the match stays part of the name. In "my_channel[no:4]" the match starts at
    // "channel", as "_" is not in the pattern, so "my_" is put back in front and the name is
    // "my_channel".
    parsed.name = token.substr(0, whole.offset) + token.substr(groups[1].offset, groups[1].length) +
                  token.substr(whole.offset + whole.length);
    parsed.key = token.substr(groups[2].offset, groups[2].length);
    parsed.wanted = token.substr(groups[3].offset, groups[3].length);
    return parsed;
}

// Empty pieces are kept, so that GetPath can refuse them: "a//b" gives "a", "" and "b", and "a/"
// gives "a" and "". The result has at least one element.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            tokens.push_back(path.substr(start));
            return tokens;
        }
        tokens.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each character is looked at once, so the "&" of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

void ReportWriteFailure(const std::string& path, const std::string& message)
{
    SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
    LoggerLog::Error(kTag, "Write xml failed (Exception). path[" + path + "] message[" + message + "]");
}

// Call it straight after the failed system call, before another one can overwrite errno.
std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped. A signal
// arriving before anything was written (EINTR) is no failure and is tried again.
void WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Poco::WriteFileException(ErrnoText("write"));
        }
        done += static_cast<std::size_t>(n);
    }
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool IsUtf8(const std::string& text)
{
    static const Poco::UTF8Encoding utf8;
    Poco::TextIterator end(text);
    for (Poco::TextIterator it(text, utf8); it != end; ++it) {
        // The iterator gives a negative value for a byte sequence that the encoding cannot decode.
        if (*it < 0)
            return false;
    }
    return true;
}

// Walks the whole subtree and stops at the first bad name or value. Attributes are not child nodes
// in the DOM, so they need a loop of their own.
bool IsWritableUtf8(const Poco::XML::Node* node)
{
    if (!IsUtf8(node->nodeName()) || !IsUtf8(node->nodeValue()))
        return false;
    // The map is the caller's to release, on every return.
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node->attributes();
    if (!attributes.isNull()) {
        const unsigned long count = attributes->length();
        for (unsigned long i = 0; i < count; ++i) {
            const Poco::XML::Node* attribute = attributes->item(i);
            if (!IsUtf8(attribute->nodeName()) || !IsUtf8(attribute->nodeValue()))
                return false;
        }
    }
    for (const Poco::XML::Node* child = node->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!IsWritableUtf8(child))
            return false;
    }
    return true;
}

// Document::importNode of a whole subtree appends every child with a walk
// of the sibling list; this copies node by node and inserts each child in
// front of the ones already copied, in linear time.
Poco::AutoPtr<Poco::XML::Node> ImportSubtree(Poco::XML::Document& document, Poco::XML::Node* node)
{
    // The shallow copy of an element still brings its attributes along; its children follow below.
    Poco::AutoPtr<Poco::XML::Node> copy = document.importNode(node, false);
    std::vector<Poco::XML::Node*> sources;
    for (Poco::XML::Node* child = node->firstChild(); child != nullptr; child = child->nextSibling())
        sources.push_back(child);
    // A null reference node makes insertBefore append. For the children a, b, c, first c is
    // appended, then b goes in front of c and a in front of b. The raw pointer stays valid because
    // the copy holds the inserted node.
    Poco::XML::Node* first = nullptr;
    for (auto child = sources.rbegin(); child != sources.rend(); ++child) {
        Poco::AutoPtr<Poco::XML::Node> imported = ImportSubtree(document, *child);
        copy->insertBefore(imported, first);
        first = imported;
    }
    return copy;
}

// Serialises the document into a temporary file next to `path`, syncs it and
// renames it over `path`, so readers see either the old or the new file.
bool WriteDocument(const std::string& path, Poco::XML::Document& document, unsigned int mode)
{
    const Poco::Path target(path);
    const std::string folder = target.parent().toString();
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // For "/etc/net.xml" the template is "/etc/.net.xml.tmpXXXXXX".
    std::string tempPath =
        Poco::Path(target.parent(), "." + target.getFileName() + kTempInfix + "XXXXXX").toString();
    // mkostemp writes the chosen characters into its argument, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> buffer(tempPath.begin(), tempPath.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
        LoggerLog::Error(kTag, "Write xml failed (open error). path[" + path + "]");
        return false;
    }
    tempPath.assign(buffer.data());
    bool closed = false;
    try {
        // The writer's encoder silently stops at a byte sequence that is not
        // UTF-8; a short document must never replace the file.
        if (!IsWritableUtf8(&document))
            throw Poco::WriteFileException("text is not valid UTF-8");
        std::ostringstream text;
        Poco::XML::DOMWriter writer;
        writer.setNewLine("\n");
        writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
        writer.writeNode(text, &document);
        // mkostemp creates the file with access for the owner alone. fchmod sets the wanted mode
        // exactly, as the umask does not apply to it, and does so before the file appears under
        // its final name.
        if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
            throw Poco::FileException(ErrnoText("fchmod"));
        WriteAll(fd, text.str());
        // The data must be on disk before the rename; otherwise a power loss could leave the new
        // name on an empty or partial file.
        if (::fsync(fd) != 0)
            throw Poco::WriteFileException(ErrnoText("fsync"));
        // Set before close is tried: Linux gives the descriptor up even when close reports an
        // error, and a second close could hit a descriptor that another thread has just opened.
        closed = true;
        if (::close(fd) != 0)
            throw Poco::WriteFileException(ErrnoText("close"));
        auto hook = BeforeRenameHook();
        // A hook that returns false stops the write here: the temporary file is removed and the
        // target keeps its old content.
        if (hook && !hook(tempPath))
            throw Poco::WriteFileException("interrupted before rename");
        if (::rename(tempPath.c_str(), path.c_str()) != 0)
            throw Poco::WriteFileException(ErrnoText("rename"));
    } catch (const Poco::Exception& e) {
        if (!closed)
            ::close(fd);
        ::unlink(tempPath.c_str());
        ReportWriteFailure(path, e.displayText());
        return false;
    } catch (const std::exception& e) {
        if (!closed)
            ::close(fd);
        ::unlink(tempPath.c_str());
        ReportWriteFailure(path, e.what());
        return false;
    }
    // The folder is empty for a bare file name such as "a.xml", which lies in the current
    // directory.
    SyncFolder(folder.empty() ? std::string(".") : folder);
    return true;
}

// True when a DOCTYPE follows the XML declaration, comments and processing
// instructions. Checked before parsing so that entity expansion never starts,
// whatever the XML library's own limits are.
bool HasDoctype(const std::string& text)
{
    // A UTF-8 byte order mark may come before the first markup and is stepped over.
    std::size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
        } else if (text.compare(pos, 2, "<?") == 0) {
            const std::size_t end = text.find("?>", pos + 2);
            if (end == std::string::npos)
                return false;
            pos = end + 2;
        } else if (text.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", pos + 4);
            if (end == std::string::npos)
                return false;
            pos = end + 3;
        } else {
            // The first thing that is not white space, an instruction or a comment decides. Past
            // this point stands the root element, so a "<!DOCTYPE" inside later text or a comment
            // is not taken for a declaration.
            return text.compare(pos, 9, "<!DOCTYPE") == 0;
        }
    }
    return false;
}

// The offset of the first tag, comment or processing instruction longer
// than the limit (an unterminated one counts to the end of the text), or
// npos. One pass; a quote inside a tag hides its '>'.
std::size_t FindLongMarkup(const std::string& text)
{
    const std::size_t limit = kXmlMaxMarkupLength;
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        std::size_t end = std::string::npos;
        bool bounded = true;
        if (text.compare(pos, 4, "<!--") == 0) {
            // The search starts behind the opening four characters, so their dashes cannot count
            // as part of the closing mark.
            end = text.find("-->", pos + 4);
            if (end != std::string::npos)
                end += 3;
        } else if (text.compare(pos, 9, "<![CDATA[") == 0) {
            // The parser hands character data on as it goes.
            bounded = false;
            end = text.find("]]>", pos + 9);
            if (end != std::string::npos)
                end += 3;
        } else if (text.compare(pos, 2, "<?") == 0) {
            end = text.find("?>", pos + 2);
            if (end != std::string::npos)
                end += 2;
        } else {
            char quote = '\0';
            // The scan gives up once it is past the limit, so one huge tag costs no more than the
            // limit. A tag of exactly 65536 bytes has its ">" at pos + 65535 and passes; one byte
            // more is refused.
            for (std::size_t i = pos + 1; i < text.size() && i - pos <= limit; ++i) {
                const char c = text[i];
                if (quote != '\0') {
                    if (c == quote)
                        quote = '\0';
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    end = i + 1;
                    break;
                }
            }
        }
        // If the tag scan gave up, more than the limit remains up to the end of the text, so the
        // length is over the limit here as well.
        const std::size_t length = (end == std::string::npos ? text.size() : end) - pos;
        if (bounded && length > limit)
            return pos;
        // An unterminated piece within the limit is not reported as long; there is nothing after
        // it to scan, and the parser meets it itself.
        if (end == std::string::npos)
            return std::string::npos;
        // Continuing behind the piece keeps a "<" inside a comment, an instruction or character
        // data from being taken for a new tag.
        pos = end;
    }
    return std::string::npos;
}

// One reading: the nesting is counted on the way to the DOM builder.
Poco::AutoPtr<Poco::XML::Document> ParseOnce(const std::string& text, bool namespaces, Poco::XML::NamePool* pool)
{
    Poco::XML::SAXParser parser;
    // The builder keeps whitespace as text unless a filter drops it.
    ConfigureReading(parser, namespaces);
    // Parser, filter and builder form a chain in which each refers to the one before, so they are
    // declared in this order and destroyed in reverse. The filter is new for each reading, so its
    // depth starts at 0.
    XmlNestingFilter nesting(&parser, XmlNode::kMaxDepth);
    Poco::XML::DOMBuilder builder(nesting, pool);
    return builder.parseMemoryNP(text.data(), text.size());
}

// With the thread's name pool when pooled; a full pool is replaced once.
Poco::AutoPtr<Poco::XML::Document> ParsePooled(const std::string& text, bool namespaces, bool pooled)
{
    if (!pooled)
        return ParseOnce(text, namespaces, nullptr);
    return XmlNamePool::With([&](Poco::XML::NamePool* pool) { return ParseOnce(text, namespaces, pool); });
}

// Turns each way of failing into one message, which goes to the log and, if the caller gave a
// pointer, to *error. On success *error is left as it was. The log names the source and not the
// text itself.
Poco::AutoPtr<Poco::XML::Document> ParseWith(const std::string& text, const std::string& source,
                                             std::string* error, bool namespaces, bool pooled = false)
{
    const std::string kNoDoctype = "document type declarations are not accepted";
    std::string message;
    try {
        // Both checks run before the parser sees the text. A DOCTYPE is reported first when both
        // apply.
        const std::size_t longMarkup = FindLongMarkup(text);
        if (HasDoctype(text)) {
            message = kNoDoctype;
        } else if (longMarkup != std::string::npos) {
            message = "markup longer than " + std::to_string(kXmlMaxMarkupLength) + " bytes at offset " +
                      std::to_string(longMarkup);
        } else {
            Poco::AutoPtr<Poco::XML::Document> document = ParsePooled(text, namespaces, pooled);
            // Asks the finished document again, in case the parser found a declaration that the
            // scan of the text did not.
            if (document->doctype() != nullptr)
                message = kNoDoctype;
            else if (document->documentElement() == nullptr)
                message = "no root element";
            else
                return document;
        }
    } catch (const Poco::Exception& e) {
        message = e.displayText();
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (error != nullptr)
        *error = message;
    LoggerLog::Debug(kTag, "Parse xml failed. source[" + source + "] message[" + message + "]");
    return nullptr;
}

} // namespace

XmlNode::XmlNode(const std::string& name) : name(name), attributes(10) {}

// Copies an element and everything below it, so the tree does not depend on the document
// afterwards. The parent is not stored: null just marks the root. A null element leaves an empty
// node.
XmlNode::XmlNode(const XmlNode* parent, const Poco::XML::Node* element) : attributes(10)
{
    if (element == nullptr)
        return;
    name = element->nodeName();
    if (element->hasAttributes()) {
        Poco::AutoPtr<Poco::XML::NamedNodeMap> domAttributes = element->attributes();
        for (unsigned long i = 0; i < domAttributes->length(); ++i) {
            const Poco::XML::Node* attribute = domAttributes->item(i);
            attributes[attribute->nodeName()] = attribute->getNodeValue();
        }
    }
    // Keeps the root's namespace as an ordinary attribute. Child elements do not get it repeated.
    if (parent == nullptr && !element->namespaceURI().empty())
        attributes["xmlns"] = element->namespaceURI();
    for (const Poco::XML::Node* child = element->firstChild(); child != nullptr; child = child->nextSibling()) {
        // Each text node replaces the value before it, so the last one stays: with "x" before a
        // child element and "y" after it, the value is "y". Comments are left out.
        if (child->nodeType() == Poco::XML::Node::TEXT_NODE)
            value = child->getNodeValue();
        else if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE)
            children.push_back(std::make_unique<XmlNode>(this, child));
    }
}

XmlNode::~XmlNode() = default;

// Takes ownership and returns a plain pointer for filling the child in. It stays valid while the
// child is in the list, since the list holds pointers and not the nodes themselves. A null child
// is ignored.
XmlNode* XmlNode::AddChild(std::unique_ptr<XmlNode> child)
{
    if (!child)
        return nullptr;
    children.push_back(std::move(child));
    return children.back().get();
}

void XmlNode::SetAttribute(const std::string& attributeName, const std::string& attributeValue)
{
    attributes[attributeName] = attributeValue;
}

// A missing attribute and one with an empty value both give an empty string.
std::string XmlNode::GetAttribute(const std::string& attributeName) const
{
    const auto found = attributes.find(attributeName);
    return found == attributes.end() ? std::string() : found->second;
}

// Accepts null, so the result of GetPath can be passed on without a check.
std::string XmlNode::GetAttribute(const XmlNode* node, const std::string& attributeName)
{
    return node == nullptr ? std::string() : node->GetAttribute(attributeName);
}

void XmlNode::SetValue(const std::string& text)
{
    value = text;
}

// Looks at direct children only and takes the first match, whereas GetPath takes the last.
std::string XmlNode::GetChildValue(const std::string& childName) const
{
    for (const auto& child : children) {
        if (child->name == childName)
            return child->value;
    }
    return std::string();
}

XmlNode* XmlNode::GetPath(const std::string& path)
{
    // The inner cast selects the const overload; without it the method would call itself without
    // end. Casting the result back is allowed because this node is not const.
    return const_cast<XmlNode*>(static_cast<const XmlNode*>(this)->GetPath(path));
}

// The first token names a child of this node, not the node itself. For "list/channel[no:4]" the
// children called "list" are searched, then the children of the match for a "channel" whose "no"
// is "4". Each step follows the last match alone and does not go back: with two "list" children, a
// channel in the first one is not found.
const XmlNode* XmlNode::GetPath(const std::string& path) const
{
    if (path.empty())
        return nullptr;
    const ChildList* searchSet = &children;
    const XmlNode* result = nullptr;
    for (const std::string& token : SplitPath(path)) {
        if (token.empty())
            return nullptr;
        const PathToken wanted = ParseToken(token);
        const ChildList* next = nullptr;
        // The whole set is walked: the last match wins.
        for (const auto& child : *searchSet) {
            if (child->name != wanted.name)
                continue;
            if (!wanted.key.empty() && child->GetAttribute(wanted.key) != wanted.wanted)
                continue;
            result = child.get();
            next = &child->children;
        }
        // No child matched this token. Without this return, the match of the token before it would
        // be handed out as the result.
        if (next == nullptr)
            return nullptr;
        searchSet = next;
    }
    return result;
}

// Children take precedence: a node with both children and a value is converted without the value.
// Nothing is escaped here, as the DOM holds plain text and the writer escapes it.
Poco::AutoPtr<Poco::XML::Element> XmlNode::ToDomElement(Poco::XML::Document& document) const
{
    Poco::AutoPtr<Poco::XML::Element> element = document.createElement(name);
    for (const auto& attribute : attributes)
        element->setAttribute(attribute.first, attribute.second);
    if (!children.empty()) {
        // Appending walks the DOM's whole sibling list each time; inserting
        // in front of the first child does not, so the children go in from
        // the last one and the tree converts in linear time.
        Poco::XML::Node* first = nullptr;
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            Poco::AutoPtr<Poco::XML::Element> converted = (*child)->ToDomElement(document);
            element->insertBefore(converted, first);
            first = converted;
        }
    } else if (!value.empty()) {
        Poco::AutoPtr<Poco::XML::Text> text = document.createTextNode(value);
        element->appendChild(text);
    }
    return element;
}

Poco::AutoPtr<Poco::XML::Element> XmlNode::ToDomElement(Poco::XML::Document* document) const
{
    if (document == nullptr)
        return nullptr;
    return ToDomElement(*document);
}

// Converts the tree to a DOM document first, so a failure there returns before a temporary file
// exists. The mode is the permission set of the finished file.
bool XmlNode::WriteFile(const std::string& path, unsigned int mode) const
{
    Poco::AutoPtr<Poco::XML::Document> document;
    try {
        document = new Poco::XML::Document;
        // Nobody listens to this document's mutation events.
        document->suspendEvents();
        Poco::AutoPtr<Poco::XML::Element> root = ToDomElement(*document);
        document->appendChild(root);
    } catch (const Poco::Exception& e) {
        ReportWriteFailure(path, e.displayText());
        return false;
    }
    return WriteDocument(path, *document, mode);
}

bool XmlNode::WriteDomFile(const std::string& path, const Poco::XML::Node* node, unsigned int mode)
{
    // A document cannot be a child of another one, so its root element is written in its place;
    // comments outside the root are not carried over. A document without a root ends as null and
    // is refused below.
    if (node != nullptr && node->nodeType() == Poco::XML::Node::DOCUMENT_NODE)
        node = static_cast<const Poco::XML::Document*>(node)->documentElement();
    if (node == nullptr) {
        ReportWriteFailure(path, "no node to write");
        return false;
    }
    Poco::AutoPtr<Poco::XML::Document> document;
    try {
        document = new Poco::XML::Document;
        document->suspendEvents();
        // A node belongs to the document that made it, so a copy is appended and the caller's tree
        // stays as it is. The cast is there because importNode takes a non-const pointer.
        Poco::AutoPtr<Poco::XML::Node> imported = ImportSubtree(*document, const_cast<Poco::XML::Node*>(node));
        document->appendChild(imported);
    } catch (const Poco::Exception& e) {
        ReportWriteFailure(path, e.displayText());
        return false;
    }
    return WriteDocument(path, *document, mode);
}

bool XmlNode::WriteDomFile(const Poco::XML::Node* node, const std::string& path, unsigned int mode)
{
    return WriteDomFile(path, node, mode);
}

// Builds the text directly, without a DOM, an XML declaration or indentation. Children are written
// in place of the value when there are some. Values are escaped but names go in as they are, so
// they must already be valid XML names.
std::string XmlNode::ToText() const
{
    std::string text = "<" + name;
    for (const auto& attribute : attributes)
        text += " " + attribute.first + "=\"" + Escape(attribute.second) + "\"";
    if (!children.empty()) {
        text += ">\n";
        for (const auto& child : children)
            text += child->ToText();
    } else {
        text += ">" + Escape(value);
    }
    text += "</" + name + ">\n";
    return text;
}

void XmlNode::ConfigureParser(Poco::XML::DOMParser& parser, bool namespaces)
{
    ConfigureReading(parser, namespaces);
    // Whitespace between elements is text like any other.
    parser.setFeature(Poco::XML::DOMParser::FEATURE_FILTER_WHITESPACE, false);
}

Poco::AutoPtr<Poco::XML::Document> XmlNode::ParseDocumentFile(const std::string& path, std::string* error, bool namespaces)
{
    std::string text;
    std::string message;
    // The file is read whole, up to kMaxFileSize, because the checks before parsing need the
    // complete text.
    if (!FileUtil::ReadRegularFile(path, kMaxFileSize, text, &message)) {
        if (error != nullptr)
            *error = message;
        LoggerLog::Debug(kTag, "Parse xml failed. source[" + path + "] message[" + message + "]");
        return nullptr;
    }
    return ParseWith(text, path, error, namespaces);
}

Poco::AutoPtr<Poco::XML::Document> XmlNode::ParseDocumentText(const std::string& text, std::string* error, bool namespaces,
                                                               bool pooled)
{
    return ParseWith(text, "text", error, namespaces, pooled);
}

XmlNodePtr XmlNode::ParseFile(const std::string& path, std::string* error, bool namespaces)
{
    Poco::AutoPtr<Poco::XML::Document> document = ParseDocumentFile(path, error, namespaces);
    if (document.isNull())
        return nullptr;
    // The root is not null here, as ParseWith refuses a document without one. The nodes hold
    // copies, so the document may be released on return.
    return std::make_shared<XmlNode>(nullptr, document->documentElement());
}

XmlNodePtr XmlNode::ParseText(const std::string& text, std::string* error, bool namespaces)
{
    Poco::AutoPtr<Poco::XML::Document> document = ParseDocumentText(text, error, namespaces);
    if (document.isNull())
        return nullptr;
    return std::make_shared<XmlNode>(nullptr, document->documentElement());
}

bool XmlNode::IsTempFileName(const std::string& fileName)
{
    // "." + at least one character of the target + ".tmp" + six characters.
    const std::size_t minimum = 2 + kTempInfix.size() + kTempSuffixLength;
    if (fileName.size() < minimum || fileName[0] != '.')
        return false;
    // The minimum length checked above keeps this subtraction from wrapping. In
    // ".net.xml.tmpAb3dE9", 18 characters long, the infix must start at 18 - 6 - 4 = 8.
    const std::size_t infix = fileName.size() - kTempSuffixLength - kTempInfix.size();
    if (fileName.compare(infix, kTempInfix.size(), kTempInfix) != 0)
        return false;
    for (std::size_t i = fileName.size() - kTempSuffixLength; i < fileName.size(); ++i) {
        // The letters and digits of mkostemp, whatever the locale says.
        const char c = fileName[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Clears up after writers that were stopped before their rename, and returns how many files were
// deleted. A file that a writer is still filling has the same kind of name, so call this while
// nothing is being written to the folder.
int XmlNode::RemoveStaleTempFiles(const std::string& folder)
{
    std::vector<std::string> names;
    try {
        names = FileUtil::ListDirectory(folder);
    } catch (const Poco::Exception&) {
        // No folder, nothing left behind in it.
        return 0;
    }
    int removed = 0;
    for (const std::string& name : names) {
        if (!IsTempFileName(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat does not follow links, so a symbolic link or a folder with a matching name is left
        // alone.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (FileUtil::DeleteFile(path, false)) {
            LoggerLog::Info(kTag, "Removed stale temporary file. file:[" + path + "]");
            ++removed;
        }
    }
    return removed;
}

// Replaces the hook for the whole process; an empty function turns it off. A write that has
// already fetched its copy still calls the old one.
void XmlNode::SetBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeRenameHook = std::move(hook);
}

} // namespace tarn

#pragma once

#include <Poco/DOM/Document.h>

#include <string>

namespace tarn {

// Writes a document of plain elements and text (no namespace, no prefix, no
// other kind of node) as the XML library's DOM writer writes it with the
// declaration, pretty printing and "\n" for a new line: byte for byte the
// same text, without the library's stream and character conversion that
// cost most of a command's reply. Attributes in name order; in attribute
// values " & < > and tab, CR, LF as references, in text " & < >.
class PlainXmlWriter
{
public:
    // False, writing nothing, for a document it does not take (the caller
    // writes it with the library then); raises the library's exception for
    // a control character that XML does not allow, as the library does.
    static bool Write(const Poco::XML::Document& document, std::string& text);
};

} // namespace tarn

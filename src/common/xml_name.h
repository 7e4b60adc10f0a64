#pragma once

#include <string>

namespace tarn {

// What an XML 1.0 document can hold: element names and text. Checked before
// something from outside becomes part of a file the system must read back.
class XmlName
{
public:
    virtual ~XmlName() = default;

    // An XML 1.0 Name (UTF-8).
    static bool IsName(const std::string& name);
    // A Name without a ":", which a parser with namespaces reads back
    // without a declaration.
    static bool IsLocalName(const std::string& name);
    // Valid UTF-8 made only of characters XML 1.0 allows.
    static bool IsText(const std::string& text);
};

} // namespace tarn

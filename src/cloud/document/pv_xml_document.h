#pragma once

#include "cloud/document/pv_xml_element.h"

#include <Poco/XML/NamePool.h>

#include <memory>
#include <string>

namespace tarn {

// One cloud document (a request, a reply or a record set) on its root
// element; built for one exchange and dropped after it.
class PVXMLDocument
{
public:
    explicit PVXMLDocument(PVXMLElementPtr root);
    virtual ~PVXMLDocument();

    PVXMLDocument(const PVXMLDocument&) = delete;
    PVXMLDocument& operator=(const PVXMLDocument&) = delete;

    // The document as XML text: declaration, pretty printed, new line "\n".
    // Bytes that are not UTF-8 and characters XML does not allow are written
    // as U+FFFD, so the text is always well-formed; an element or attribute
    // name that is not an XML name, a document without a root and any other
    // error of the XML library are raised to the caller.
    std::string ToString() const;

private:
    std::string Write(Poco::XML::NamePool* pool) const;

    PVXMLElementPtr root_;
};

using PVXMLDocumentPtr = std::unique_ptr<PVXMLDocument>;

} // namespace tarn

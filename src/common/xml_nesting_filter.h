#pragma once

#include <Poco/SAX/XMLFilterImpl.h>
#include <Poco/SAX/XMLReader.h>

namespace tarn {

// Passes a parser's events on (to the DOM builder) and stops the reading
// once elements nest deeper than the limit: the DOM and the trees are built
// and released recursively, and a deep enough document would overflow the
// stack. Counting on the way to the builder reads a document once.
class XmlNestingFilter : public Poco::XML::XMLFilterImpl
{
public:
    XmlNestingFilter(Poco::XML::XMLReader* parser, int maxDepth);

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override;
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override;

private:
    const int maxDepth_;
    int depth_ = 0;
};

} // namespace tarn

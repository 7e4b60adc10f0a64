/*
 * Counts open elements while handing a parser's events on, and ends the reading with a
 * SAXException at the first element beyond the limit. The count is not reset between documents, so
 * a filter serves one reading.
 */
#include "common/xml_nesting_filter.h"

#include <Poco/SAX/SAXException.h>

#include <string>

namespace tarn {

XmlNestingFilter::XmlNestingFilter(Poco::XML::XMLReader* parser, int maxDepth)
    : Poco::XML::XMLFilterImpl(parser), maxDepth_(maxDepth)
{
}

void XmlNestingFilter::startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                                    const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes)
{
    // Checked before the element is passed on, so the builder never sees it. With a limit of 2,
    // the root and its children pass and a grandchild throws.
    if (++depth_ > maxDepth_)
        throw Poco::XML::SAXException("elements nested deeper than " + std::to_string(maxDepth_) + " levels");
    Poco::XML::XMLFilterImpl::startElement(uri, localName, qname, attributes);
}

void XmlNestingFilter::endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                                  const Poco::XML::XMLString& qname)
{
    --depth_;
    Poco::XML::XMLFilterImpl::endElement(uri, localName, qname);
}

} // namespace tarn

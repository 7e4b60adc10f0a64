#pragma once

#include "common/time_stamp.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarn {

class PVXMLElement;
using PVXMLElementPtr = std::shared_ptr<PVXMLElement>;
using PVXMLElementList = std::vector<PVXMLElementPtr>;

// The base of the cloud document elements: a tree of small objects, one
// class per element kind, turned into XML library elements when the
// document is written. A tree is built and written by one thread.
class PVXMLElement
{
public:
    // Further attributes of the elements that take them (name to value).
    using AttributeMap = std::unordered_map<std::string, std::string>;

    PVXMLElement();
    virtual ~PVXMLElement();

    PVXMLElement(const PVXMLElement&) = delete;
    PVXMLElement& operator=(const PVXMLElement&) = delete;

    // The element name; empty for the base.
    virtual std::string GetTagName() const;
    // Writes this class's attributes, in their order, onto the element.
    virtual void SetAttributes(Poco::XML::Element& element) const;
    // The element's text; empty text means no text node.
    virtual std::string GetValue() const;
    // A new element of the document: the tag, the attributes, the text when
    // not empty, then each child's element in insertion order.
    virtual Poco::AutoPtr<Poco::XML::Element> ToElement(Poco::XML::Document& document) const;

    // Appends a child; an empty pointer is ignored.
    void AddChild(PVXMLElementPtr child);

protected:
    // The extra attributes, after a class's own ones.
    static void SetExtraAttributes(Poco::XML::Element& element, const AttributeMap& attributes);
    // A record's time as "%Y%m%d%H%M%S" UTC; empty for a missing stamp.
    static std::string ToTimeText(const TimeStampPtr& time);
    // Seconds since the epoch as the same UTC text.
    static std::string ToEpochTimeText(std::int64_t seconds);

private:
    PVXMLElementList children_;
};

} // namespace tarn

#include "cloud/document/pv_xml_element.h"

#include <Poco/DOM/Text.h>

#include <algorithm>
#include <limits>

namespace tarn {

PVXMLElement::PVXMLElement() = default;

PVXMLElement::~PVXMLElement() = default;

std::string PVXMLElement::GetTagName() const
{
    return std::string();
}

void PVXMLElement::SetAttributes(Poco::XML::Element& /*element*/) const
{
}

std::string PVXMLElement::GetValue() const
{
    return std::string();
}

Poco::AutoPtr<Poco::XML::Element> PVXMLElement::ToElement(Poco::XML::Document& document) const
{
    Poco::AutoPtr<Poco::XML::Element> element = document.createElement(GetTagName());
    SetAttributes(*element);
    // Appending walks the DOM's whole sibling list each time, which made a
    // record set quadratic in its records; inserting in front of the first
    // child does not, so the children go in from the last one.
    Poco::XML::Node* first = nullptr;
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        Poco::AutoPtr<Poco::XML::Element> childElement = (*child)->ToElement(document);
        if (childElement.isNull())
            continue;
        element->insertBefore(childElement, first);
        first = childElement;
    }
    const std::string value = GetValue();
    if (!value.empty()) {
        Poco::AutoPtr<Poco::XML::Text> text = document.createTextNode(value);
        element->insertBefore(text, first);
    }
    return element;
}

void PVXMLElement::AddChild(PVXMLElementPtr child)
{
    if (child)
        children_.push_back(std::move(child));
}

void PVXMLElement::SetExtraAttributes(Poco::XML::Element& element, const AttributeMap& attributes)
{
    for (const auto& attribute : attributes)
        element.setAttribute(attribute.first, attribute.second);
}

std::string PVXMLElement::ToTimeText(const TimeStampPtr& time)
{
    return time ? time->ToString() : std::string();
}

std::string PVXMLElement::ToEpochTimeText(std::int64_t seconds)
{
    // Not through time_t: it has 32 bits on the box and would send a date
    // after 2038 as one between 1901 and 1970.
    const Poco::Timestamp::TimeVal limit =
        std::numeric_limits<Poco::Timestamp::TimeVal>::max() / Poco::Timestamp::resolution();
    const std::int64_t bounded = std::clamp<std::int64_t>(seconds, -limit, limit);
    return TimeStamp(Poco::Timestamp(bounded * Poco::Timestamp::resolution())).ToString();
}

} // namespace tarn

/*
 * Carries one error or status entry from plain values to an XML element. Nothing is checked or
 * converted at construction; the base class's ToElement pulls the tag, the attributes and the text
 * through the overrides when the document is written.
 */
#include "cloud/document/error_record_element.h"

#include "common/constants.h"

namespace tarn {

ErrorRecordElement::ErrorRecordElement(const std::string& physicalid, const std::string& level,
                                       const std::string& errorCode, TimeStampPtr t, const std::string& devicename,
                                       const std::string& devicenumber, int x)
    : physicalid_(physicalid), level_(level), errorCode_(errorCode), t_(std::move(t)), devicename_(devicename),
      devicenumber_(devicenumber), x_(x)
{
}

ErrorRecordElement::~ErrorRecordElement() = default;

std::string ErrorRecordElement::GetTagName() const
{
    return kCloudTagErrorRecord;
}

void ErrorRecordElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudErrorPhysicalId, physicalid_);
    element.setAttribute(kCloudErrorLevel, level_);
    // A null stamp gives an empty attribute here, not a missing one.
    element.setAttribute(kCloudErrorT, ToTimeText(t_));
    element.setAttribute(kCloudErrorX, std::to_string(x_));
    element.setAttribute(kCloudErrorDeviceName, devicename_);
    element.setAttribute(kCloudErrorDeviceNumber, devicenumber_);
}

std::string ErrorRecordElement::GetValue() const
{
    // An empty code leaves the element without a text node.
    return errorCode_;
}

} // namespace tarn

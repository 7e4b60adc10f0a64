/*
 * Turns four stored values into the attributes of one XML element. The base class's ToElement asks
 * for the tag and the attributes, then adds whatever AddChild collected; there is no text, as
 * GetValue is not overridden.
 */
#include "cloud/document/device_record_element.h"

#include "common/constants.h"

namespace tarn {

DeviceRecordElement::DeviceRecordElement(const std::string& lid, const std::string& psid, const std::string& sn,
                                         TimeStampPtr t)
    : lid_(lid), psid_(psid), sn_(sn), t_(std::move(t))
{
}

DeviceRecordElement::~DeviceRecordElement() = default;

std::string DeviceRecordElement::GetTagName() const
{
    return kCloudTagDevice;
}

void DeviceRecordElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudRequestLid, lid_);
    element.setAttribute(kCloudRequestPsid, psid_);
    element.setAttribute(kCloudRequestSn, sn_);
    element.setAttribute(kCloudRequestT, ToTimeText(t_));
}

} // namespace tarn
